// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/LessonChecker.h"

#include <QFontMetrics>
#include <QString>
#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <sstream>

#include "check/PageChecks.h"
#include "lesson/Cp1251.h"
#include "lesson/Errors.h"
#include "lesson/Interpreter.h"
#include "lesson/LessonRun.h"
#include "lesson/ScriptReader.h"
#include "play/LessonFile.h"
#include "stage/Conversions.h"
#include "stage/PanelLayout.h"
#include "pictures/LessonPictures.h"
#include "stage/SlotPictures.h"
#include "stage/Stage.h"
#include "player/WindowLayout.h"

namespace quelvo {
namespace {

using Severity = Finding::Severity;

// What an author sees of the window, named as on the screen.
struct ScreenName {
  std::string_view component;
  const char* name;
};
constexpr ScreenName kScreenNames[] = {
    {kSpeedButton2.name, "the next button"},       {kSpeedButton3.name, "the restart button"},
    {kSpeedButton4.name, "the authors button"},    {kSpeedButton5.name, "the exit button"},
    {kLabel1.name, "the speed control's caption"}, {kTrackBar1.name, "the speed control"},
};

const char* ScreenNameOf(std::string_view component) {
  for (const ScreenName& entry : kScreenNames) {
    if (entry.component == component) return entry.name;
  }
  return "a control";
}

// One past the last column and row of the surface that show: the text panel covers its last column.
constexpr int64_t kVisibleRight = kVisibleSurfaceRect.x() + kVisibleSurfaceRect.width();
constexpr int64_t kSurfaceBottom = kVisibleSurfaceRect.y() + kVisibleSurfaceRect.height();

// "(x 0 to 391, y 0 to 464)": the columns and rows of the surface that show.
std::string VisibleSurfaceText() {
  return "(x " + std::to_string(kVisibleSurfaceRect.x()) + " to " + std::to_string(kVisibleRight - 1) +
         ", y " + std::to_string(kVisibleSurfaceRect.y()) + " to " + std::to_string(kSurfaceBottom - 1) + ")";
}

std::string Ordinal(size_t n) {
  static constexpr const char* kWords[] = {"", "1st", "2nd", "3rd", "4th", "5th", "6th", "7th"};
  return n < std::size(kWords) ? kWords[n] : std::to_string(n) + "th";
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Script bytes for a message on a UTF-8 terminal: decoded from Windows-1251, control characters (NUL
// included) written as \xNN, and a very long line shortened, since a message quotes it only to find it.
std::string Printable(std::string_view bytes) {
  constexpr size_t kLongest = 120;
  const bool cut = bytes.size() > kLongest;
  std::string shown;
  for (const char byte : bytes.substr(0, kLongest)) {
    // Control characters are the same bytes in Windows-1251 as in ASCII.
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      shown += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
    } else {
      shown += byte;
    }
  }
  std::string out = Cp1251ToUtf8(shown);
  if (cut) out += "… (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

int KeywordRank(std::string_view word) {
  const auto keywords = Keywords();
  for (size_t i = 0; i < keywords.size(); ++i) {
    if (keywords[i].word == word) return static_cast<int>(i);
  }
  return -1;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// Cyrillic letters that look like Latin ones, as Windows-1251 bytes: what an author types with the keyboard
// on the Russian layout. Each maps to the Latin letter it passes for.
char LatinLookAlike(unsigned char byte) {
  // clang-format off
  static constexpr std::pair<unsigned char, char> kLookAlikes[] = {
      {0xC0, 'A'}, {0xC2, 'B'}, {0xC5, 'E'}, {0xCA, 'K'}, {0xCC, 'M'}, {0xCD, 'H'}, {0xCE, 'O'}, {0xD0, 'P'},
      {0xD1, 'C'}, {0xD2, 'T'}, {0xD5, 'X'}, {0xE0, 'a'}, {0xE5, 'e'}, {0xEE, 'o'}, {0xF0, 'p'}, {0xF1, 'c'},
      {0xF3, 'y'}, {0xF5, 'x'}, {0xB2, 'I'}, {0xB3, 'i'}, {0xA3, 'J'}, {0xBC, 'j'}, {0xBD, 'S'}, {0xBE, 's'},
  };
  // clang-format on
  for (const auto& [cyrillic, latin] : kLookAlikes) {
    if (cyrillic == byte) return latin;
  }
  return 0;
}

// Edits between two words, a swap of two neighbours counting as one.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The keywords a word was most likely meant to be: the same but for case, else the fewest edits away
// (one for a keyword of four letters or fewer, two for a longer one). Empty when none is near.
std::vector<std::string_view> MeantKeywords(std::string_view word) {
  for (const Keyword& keyword : Keywords()) {
    if (AsciiLower(word) == AsciiLower(keyword.word)) return {keyword.word};
  }
  if (word.size() < 3 || std::count_if(word.begin(), word.end(), [](char c) {
                           return (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z');
                         }) < 2) {
    return {};
  }
  const std::string lower = AsciiLower(word);
  size_t best = 3;
  std::vector<std::string_view> meant;
  for (const Keyword& keyword : Keywords()) {
    const size_t distance = EditDistance(lower, AsciiLower(keyword.word));
    if (distance > (keyword.word.size() <= 4 ? 1u : 2u) || distance > best) continue;
    if (distance < best) meant.clear();
    best = distance;
    meant.push_back(keyword.word);
  }
  return meant;
}

std::string DidYouMean(const std::vector<std::string_view>& meant) {
  std::string text = "did you mean ";
  for (size_t i = 0; i < meant.size() && i < 3; ++i) text += (i == 0 ? "" : " or ") + Quoted(meant[i]);
  return text + "?";
}

// What is wrong with a line read as a command word that names no command, if it looks meant as one.
std::optional<std::string> CommandWordNote(const std::string& line) {
  // Longer than any keyword with its parameters: only the start can show a command written on one line.
  constexpr size_t kLongest = 256;
  const bool long_line = line.size() > kLongest;
  const std::string_view core = Trimmed(std::string_view(line).substr(0, kLongest));
  if (core.empty()) return std::nullopt;
  std::string latin;
  std::string cyrillic;  // the look-alike letters found, as Windows-1251 bytes
  for (char c : core) {
    const char lookalike = LatinLookAlike(static_cast<unsigned char>(c));
    if (lookalike != 0 && cyrillic.find(c) == std::string::npos) cyrillic += c;
    latin += lookalike != 0 ? lookalike : c;
  }
  const std::string start = "'" + Printable(line) + "' is no command word, so the step skips it: ";

  // A command with its parameters on the same line.
  const size_t blank = latin.find_first_of(" \t");
  if (blank != std::string::npos) {
    const std::string head = latin.substr(0, blank);
    for (const Keyword& keyword : Keywords()) {
      if (AsciiLower(head) != AsciiLower(keyword.word)) continue;
      const size_t count = keyword.parameters.size();
      return start + "a command and its parameters stand on one line; put " + Quoted(keyword.word) +
             (count == 0 ? " alone on its line"
                         : " on a line of its own and each of its " + std::to_string(count) +
                               " parameters on a line of its own below it");
    }
  }

  if (long_line) return std::nullopt;

  // A picture number outside 1..22.
  const std::string lower = AsciiLower(latin);
  if (lower.size() > 3 && lower.starts_with("im") && (lower.back() == 'v' || lower.back() == 'n') &&
      std::all_of(lower.begin() + 2, lower.end() - 1, [](char c) { return c >= '0' && c <= '9'; })) {
    const std::string digits = lower.substr(2, lower.size() - 3);
    const size_t significant = digits.find_first_not_of('0');
    const bool in_range = significant != std::string::npos && digits.size() - significant <= 2 &&
                          std::stoi(digits) >= 1 && std::stoi(digits) <= kSlotCount;
    if (!in_range) {
      return start + "there is no picture " +
             (significant == std::string::npos ? "0" : digits.substr(significant)) +
             ": the pictures are numbered 1 to 22 (\"Im1V\" to \"Im22V\", \"Im1N\" to \"Im22N\")";
    }
    // A leading zero, or the case: the one keyword of that picture.
    const std::string keyword = "Im" + digits.substr(significant) + (lower.back() == 'v' ? "V" : "N");
    if (latin != keyword)
      return start + "write picture numbers without a leading zero and in this case; " +
             DidYouMean({keyword});
  }

  const std::vector<std::string_view> meant = MeantKeywords(latin);
  if (meant.empty()) return std::nullopt;
  std::string why;
  if (!cyrillic.empty()) {
    why = Cp1251ToUtf8(cyrillic) +
          (cyrillic.size() == 1 ? " is a Cyrillic letter" : " are Cyrillic letters") +
          " that looks Latin (typed with the keyboard on the Russian layout); ";
  }
  if (core.size() != line.size()) why += "a command word takes no blank or tab before or after it; ";
  if (latin != meant.front() && AsciiLower(latin) == AsciiLower(meant.front()))
    why += "a command word must match in case too; ";
  return start + why + DidYouMean(meant);
}

// A colour written the way other programs write colours, and what to write here instead.
std::optional<std::string> ColourHint(std::string_view text) {
  const auto is_hex = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(),
                                     [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  };
  const auto as_bgr = [](unsigned r, unsigned g, unsigned b) {
    char value[16];
    std::snprintf(value, sizeof value, "$%02X%02X%02X", b & 0xFF, g & 0xFF, r & 0xFF);
    return std::string(value);
  };
  const std::string rule = "colours are written $BBGGRR, blue, green, red, in hexadecimal after a $";
  const std::string_view core = Trimmed(text);
  if (core.size() == 7 && core[0] == '#' && is_hex(core.substr(1))) {
    const unsigned rgb = static_cast<unsigned>(std::stoul(std::string(core.substr(1)), nullptr, 16));
    return rule + ": " + std::string(core) + " (red, green, blue) is " + as_bgr(rgb >> 16, rgb >> 8, rgb) +
           " here";
  }
  if (core.size() == 6 && is_hex(core)) {
    return rule + ": " + std::string(core) + " needs its $ (as $" + std::string(core) +
           " it reads blue, green, red)";
  }
  if (AsciiLower(core).starts_with("rgb(") && core.back() == ')') {
    unsigned r = 0, g = 0, b = 0;
    if (std::sscanf(std::string(core.substr(4)).c_str(), "%u ,%u ,%u", &r, &g, &b) == 3 && r < 256 &&
        g < 256 && b < 256) {
      return rule + ": " + std::string(core) + " is " + as_bgr(r, g, b);
    }
    return rule;
  }
  return std::nullopt;
}

// Whether the bytes are well-formed UTF-8 throughout. Russian text in Windows-1251 has pairs that look
// like UTF-8 now and then, but hardly ever a whole text of them.
bool IsUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const size_t length = lead < 0x80                      ? 1
                          : (lead >= 0xC2 && lead <= 0xDF) ? 2
                          : (lead >= 0xE0 && lead <= 0xEF) ? 3
                          : (lead >= 0xF0 && lead <= 0xF4) ? 4
                                                           : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// UTF-16 (Notepad's "Unicode"): a byte-order mark, or every other byte the high byte of Latin (0x00) or
// Cyrillic (0x04) letters.
bool IsUtf16(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
  const size_t pairs = std::min<size_t>(bytes.size() / 2, 4096);
  if (pairs < 4) return false;
  for (size_t parity : {0u, 1u}) {
    size_t high = 0, zeros = 0, letters = 0;
    for (size_t i = 0; i < pairs; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[2 * i + parity]);
      high += byte == 0x00 || byte == 0x04;
      zeros += byte == 0x00;
      letters += bytes[2 * i + 1 - parity] != '\0';
    }
    // The low bytes are the letters: mostly not zero (a file of zero bytes is no text at all).
    if (zeros > 0 && high * 4 >= pairs * 3 && letters * 2 >= pairs) return true;
  }
  return false;
}

// Mostly zero bytes: a file never written, a disk image, nothing a text editor saves.
bool IsZeroBytes(std::string_view bytes) {
  const std::string_view start = bytes.substr(0, 8192);
  if (start.empty()) return false;
  const auto zeros = static_cast<size_t>(std::count(start.begin(), start.end(), '\0'));
  return zeros * 4 >= start.size() * 3;
}

// Russian in KOI8-R rather than Windows-1251: both put the letters at 0xC0-0xFF, in different places.
// The ten commonest Russian letters make up over half of any Russian text in the right code page and
// about a fifth in the wrong one.
bool IsKoi8r(std::string_view bytes) {
  constexpr std::string_view kCommonCp1251 =
      "\xEE\xE5\xE0\xE8\xED\xF2\xF1\xF0\xE2\xEB\xCE\xC5\xC0\xC8\xCD\xD2\xD1\xD0\xC2\xCB";  // оеаинтсрвл
                                                                                           // ОЕАИНТСРВЛ
  constexpr std::string_view kCommonKoi8r =
      "\xCF\xC5\xC1\xC9\xCE\xD4\xD3\xD2\xD7\xCC\xEF\xE5\xE1\xE9\xEE\xF4\xF3\xF2\xF7\xEC";
  size_t letters = 0, cp1251 = 0, koi8r = 0;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) < 0xC0) continue;
    ++letters;
    cp1251 += kCommonCp1251.find(c) != std::string_view::npos;
    koi8r += kCommonKoi8r.find(c) != std::string_view::npos;
  }
  return letters >= 20 && koi8r * 5 >= letters * 2 && koi8r >= cp1251 + letters * 15 / 100;
}

// Byte-level faults that the reader passes over in silence. False when the file cannot play at all (then
// that one finding says why).
bool CheckBytes(const std::string& bytes, CheckReport& report) {
  const auto warn = [&](int64_t line, std::string text) {
    report.findings.push_back({line, Severity::Warning, std::move(text)});
  };
  if (IsUtf16(bytes)) {
    warn(1,
         "the file is UTF-16 (Notepad's \"Unicode\"), not Windows-1251: no line of it can be a command word, "
         "so "
         "nothing plays; save it as \"ANSI\" (Windows-1251)");
    return false;
  }
  if (IsZeroBytes(bytes)) {
    warn(1, "the file is mostly zero bytes, not text: it is no lesson script, and nothing plays");
    return false;
  }
  size_t start = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    warn(1, "the file starts with a UTF-8 byte-order mark, which becomes part of its first line");
    start = 3;
  }
  int64_t line = 1;
  std::optional<int64_t> first_high_line, first_joining_cr, first_doubled_cr;
  int64_t joining_crs = 0, doubled_crs = 0;
  bool has_lf = false;
  for (size_t i = start; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\n') {
      ++line;
      has_lf = true;
    } else if (byte == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n') {
      size_t end = i + 1;
      while (end < bytes.size() && bytes[end] == '\r') ++end;
      if (end < bytes.size() && bytes[end] == '\n') {
        // CR CR LF: the CRs are dropped and the LF ends the line as it should.
        if (!first_doubled_cr) first_doubled_cr = line;
        ++doubled_crs;
      } else if (end < bytes.size()) {
        if (!first_joining_cr) first_joining_cr = line;
        ++joining_crs;
      }
      i = end - 1;
    } else if (byte == 0x1A && i + 1 < bytes.size()) {
      warn(line, "a Ctrl-Z ends this line's text: the rest of the line is skipped");
      while (i + 1 < bytes.size() && bytes[i + 1] != '\n') ++i;
    } else if (byte >= 0x80 && !first_high_line) {
      first_high_line = line;
    }
  }
  if (first_joining_cr && !has_lf) {
    warn(1,
         "the lines end in CR alone (an old Mac file): the player ends a line only at LF, so the whole file "
         "reads as one line and nothing plays; save it with CR LF line ends");
    return false;
  }
  if (first_joining_cr) {
    warn(*first_joining_cr,
         "a CR not followed by LF: the text on both sides of it reads as one line" +
             (joining_crs > 1 ? " (so do " + std::to_string(joining_crs - 1) + " more further down)"
                              : std::string()));
  }
  if (first_doubled_cr) {
    warn(*first_doubled_cr,
         std::to_string(doubled_crs) + (doubled_crs == 1 ? " line ends" : " lines end") +
             " in CR CR LF (a file converted twice): the player reads them as plain line ends, "
             "but editors show an empty line after each");
  }
  if (first_high_line) {
    const std::string_view text = std::string_view(bytes).substr(start);
    if (IsUtf8(text)) {
      warn(*first_high_line,
           "this text is UTF-8, not Windows-1251: its letters would show as litter; convert it with "
           "iconv -f UTF-8 -t WINDOWS-1251//TRANSLIT");
    } else if (IsKoi8r(text)) {
      warn(*first_high_line,
           "this Russian text is KOI8-R, not Windows-1251: its letters would show as other "
           "letters; convert it with iconv -f koi8-r -t cp1251");
    }
  }
  return true;
}

// The parameter of `command` (started at `command_line`) that the line `line` was read for, as
// "the 2nd parameter (y1) of "Line" at line 7".
std::string ParameterAt(const Keyword& command, int64_t command_line, int64_t line) {
  const std::span<const Parameter> parameters = command.parameters;
  const auto index = static_cast<size_t>(std::max<int64_t>(1, line - command_line));
  const std::string name =
      index <= parameters.size() ? " (" + std::string(parameters[index - 1].name) + ")" : "";
  return "the " + Ordinal(index) + " parameter" + name + " of " + Quoted(command.word) + " at line " +
         std::to_string(command_line);
}

std::string MissingAtEnd(const Keyword& command, int64_t command_line, int64_t lines_read) {
  const std::span<const Parameter> parameters = command.parameters;
  const auto index = static_cast<size_t>(lines_read - command_line + 1);
  const bool text =
      index >= 1 && index <= parameters.size() && parameters[index - 1].kind == ParameterKind::Text;
  return "the script ends before " + ParameterAt(command, command_line, lines_read + 1) +
         (text ? ": the text reads as empty"
               : ": the player shows an error box and the command does nothing");
}

// An integer parameter that did not convert: the error box's text, which parameter of which command it
// was, and what was probably meant.
Finding ConversionFinding(const ScriptReader& reader, const Keyword* command, int64_t command_line,
                          const ConversionError& error) {
  if (!command)
    return {reader.Script().LinesRead(), Severity::Error, Printable(ErrorBoxText(error.message()))};
  if (reader.Script().PastEnd()) {
    return {command_line, Severity::Error, MissingAtEnd(*command, command_line, reader.Script().LinesRead())};
  }
  const int64_t line = reader.Script().LinesRead();
  // The box's own text, with the line in it made readable (and a very long one shortened).
  std::string text = ErrorBoxText(ConversionError(Printable(error.line())).message());
  const std::string parameter = ParameterAt(*command, command_line, line);
  if (KeywordRank(error.line()) >= 0) {
    text += " A parameter is missing: this line was read as " + parameter + ", so the command " +
            Quoted(error.line()) + " on it is lost as well (its own parameters are skipped as command words)";
  } else {
    text += " It is " + parameter;
    const size_t index = static_cast<size_t>(line - command_line);
    const std::span<const Parameter> parameters = command->parameters;
    if (index >= 1 && index <= parameters.size() &&
        parameters[index - 1].kind == ParameterKind::ColourValue) {
      if (const auto hint = ColourHint(error.line())) text += "; " + *hint;
    }
  }
  return {line, Severity::Error, text};
}

// Which slots the lesson gives a picture of its own, beside its script.
std::array<bool, kSlotCount> OwnPictures(const std::filesystem::path& script) {
  std::array<bool, kSlotCount> own{};
  for (int slot = 1; slot <= kSlotCount; ++slot)
    own[static_cast<size_t>(slot - 1)] = LessonPictureFile(LessonFolder(script), slot).has_value();
  return own;
}

// The real stage, with a check of what each step shows: where its pictures go, whether its drawing and
// texts fall where they can be seen and whether its panel texts fit.
class CheckingStage : public StageOperations, public PlayerOperations, public InterpreterObserver {
 public:
  CheckingStage(const ScriptReader& reader, CheckReport& report, const std::filesystem::path& script)
      : reader_(reader),
        report_(report),
        pages_(stage_, OwnPictures(script), [this](int64_t line, std::string text) { Warn(line, std::move(text)); }) {
    // The pictures the player would show, for the checks that look at their pixels. A picture file that
    // cannot be read leaves its slot's built-in picture; the picture check reports it.
    SlotPictures pictures(stage_);
    try {
      pictures.LoadBuiltIn();
      pictures.LoadLesson(script);
    } catch (const LessonError&) {
    }
  }

  // The script has been played to its end.
  void Finish() { pages_.Finish(); }

  int64_t CommandLine() const { return command_line_; }
  const Keyword* CurrentCommand() const { return command_; }

  // InterpreterObserver
  void CommandWordRead() override {
    const std::string& word = reader_.LineBuffer();
    pages_.CommandWord(reader_.Script().LinesRead(), word);
    if (KeywordRank(word) >= 0) return;
    if (const auto note = CommandWordNote(word)) Warn(reader_.Script().LinesRead(), *note);
  }
  void CommandStarts(const Keyword& keyword) override {
    command_ = &keyword;
    command_line_ = reader_.Script().LinesRead();
    if (keyword.command == Command::Clear) pages_.Cleared(command_line_);
  }

  // PlayerOperations
  void StepTimerOff() override {
    report_.stretches.push_back(0);
    pages_.Halted(command_line_);
  }
  void DisableNextButton() override {
    report_.reaches_stop = true;
    pages_.Stopped(command_line_);
  }
  void ShowAboutWindow() override {}

  // StageOperations
  void SetPenColor(Colour colour) override { stage_.SetPenColor(colour); }
  void SetPenWidth(int32_t width) override { stage_.SetPenWidth(width); }
  void SetBrushStyle(BrushStyle style) override { stage_.SetBrushStyle(style); }
  void SetBrushColor(Colour colour) override { stage_.SetBrushColor(colour); }
  void MoveTo(int32_t x, int32_t y) override { stage_.MoveTo(x, y); }
  void LineTo(int32_t x, int32_t y) override {
    const QPoint from = stage_.PenPosition();
    // A one-pixel line leaves out its end pixel, so one that ends where it starts draws nothing: the way to
    // set the pen colour alone.
    const bool draws = from != QPoint(x, y) || stage_.PenWidth() > 1;
    stage_.LineTo(x, y);
    const int64_t reach = stage_.PenWidth() > 1 ? stage_.PenWidth() / 2 + 1 : 0;
    if (draws &&
        !ReachesVisibleSurface(std::min<int64_t>(from.x(), x) - reach, std::min<int64_t>(from.y(), y) - reach,
                               std::max<int64_t>(from.x(), x) + reach + 1,
                               std::max<int64_t>(from.y(), y) + reach + 1)) {
      Warn(command_line_, "the line from (" + std::to_string(from.x()) + ", " + std::to_string(from.y()) +
                              ") to (" + std::to_string(x) + ", " + std::to_string(y) +
                              ") lies wholly outside the surface " + VisibleSurfaceText() +
                              ": nothing of it shows");
    }
  }
  void Rectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    stage_.Rectangle(x1, y1, x2, y2);
    const int64_t reach = stage_.PenWidth() > 1 ? stage_.PenWidth() / 2 + 1 : 0;
    if (x2 > x1 && y2 > y1 &&
        !ReachesVisibleSurface(int64_t{x1} - reach, int64_t{y1} - reach, int64_t{x2} + reach,
                               int64_t{y2} + reach)) {
      Warn(command_line_, "the rectangle from (" + std::to_string(x1) + ", " + std::to_string(y1) + ") to (" +
                              std::to_string(x2) + ", " + std::to_string(y2) +
                              ") lies wholly outside the surface " + VisibleSurfaceText() +
                              ": nothing of it shows");
    }
  }
  void TextOut(int32_t x, int32_t y, const std::string& text) override {
    CheckTextParameter();
    stage_.TextOut(x, y, text);
    if (text.empty()) return;
    // The stage moves its position past the text, in 32 bits.
    const int64_t width = static_cast<uint32_t>(stage_.PenPosition().x()) - static_cast<uint32_t>(x);
    const int64_t height = QFontMetrics(SurfaceFont()).height();
    const int64_t left = x, top = y, right = left + width, bottom = top + height;
    if (width < kSurfaceBottom * 16) pages_.TextDrawn(command_line_, QRect(x, y, int(width), int(height)), text);
    const std::string which =
        "the text '" + Printable(text) + "' at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    if (!ReachesVisibleSurface(left, top, right, bottom)) {
      Warn(command_line_,
           which + " lies wholly outside the surface " + VisibleSurfaceText() + ": nothing of it shows");
      return;
    }
    if (right > kVisibleRight) {
      Warn(command_line_, which + " is " + std::to_string(width) +
                              " pixels wide and runs under the text panel, which "
                              "cuts it at x = " +
                              std::to_string(kVisibleRight) + ": start it at x " +
                              std::to_string(std::max<int64_t>(0, kVisibleRight - width)) +
                              " or less, or shorten it");
    }
    const std::string off = OffEdges(left, top, bottom, 0, kSurfaceBottom);
    if (!off.empty())
      Warn(command_line_, which + " runs off the surface at the " + off + ": that part is cut off");
  }
  void SetSlotLeft(int slot, int32_t x) override { stage_.SetSlotLeft(slot, x); }
  void SetSlotTop(int slot, int32_t y) override { stage_.SetSlotTop(slot, y); }
  void SetSlotVisible(int slot, bool visible) override {
    const bool was_visible = stage_.Slot(slot).visible;
    stage_.SetSlotVisible(slot, visible);
    if (visible) {
      CheckSlotPlace(slot);
      pages_.SlotShown(command_line_, slot);
    } else {
      pages_.SlotHidden(command_line_, slot, was_visible);
    }
  }
  void SetPanelFontSize(int32_t points) override { stage_.SetPanelFontSize(points); }
  const std::string& PanelText() const override { return stage_.PanelText(); }
  void SetPanelText(std::string text) override {
    CheckTextParameter();
    stage_.SetPanelText(std::move(text));
    CheckPanelFits();
  }

 private:
  void Warn(int64_t line, std::string text) {
    report_.findings.push_back({line, Severity::Warning, std::move(text)});
  }

  static bool ReachesVisibleSurface(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return left < kVisibleRight && right > 0 && top < kSurfaceBottom && bottom > 0;
  }

  // "left and top" and the like: the edges of an area from `limit_top` to `limit_bottom` that the box
  // [left, right) x [top, bottom) runs across (left means x < 0).
  static std::string OffEdges(int64_t left, int64_t top, int64_t bottom, int64_t limit_top,
                              int64_t limit_bottom, std::optional<int64_t> right = std::nullopt,
                              int64_t limit_right = 0) {
    std::vector<std::string> edges;
    if (left < 0) edges.emplace_back("left");
    if (top < limit_top) edges.emplace_back("top");
    if (right && *right > limit_right) edges.emplace_back("right");
    if (bottom > limit_bottom) edges.emplace_back("bottom");
    std::string text;
    for (size_t i = 0; i < edges.size(); ++i)
      text += (i == 0 ? "" : i + 1 == edges.size() ? " and " : ", ") + edges[i];
    return text;
  }

  // A text parameter is the line read last; one that is a keyword is tested against the keywords that follow.
  void CheckTextParameter() {
    if (!command_) return;
    if (reader_.Script().PastEnd()) {
      report_.findings.push_back({command_line_, Severity::Error,
                                  MissingAtEnd(*command_, command_line_, reader_.Script().LinesRead())});
      return;
    }
    const std::string& text = reader_.LineBuffer();
    const int rank = KeywordRank(text);
    if (rank < 0) return;
    const int own_rank = KeywordRank(command_->word);
    const std::string what =
        "the text " + Quoted(text) + " of " + Quoted(command_->word) + " is a command word";
    if (rank > own_rank) {
      Warn(reader_.Script().LinesRead(), what + ": it runs " + Quoted(text) + " too, in the same step");
    } else {
      Warn(reader_.Script().LinesRead(),
           what + ": it runs nothing, as " + Quoted(text) + " is tested before " + Quoted(command_->word));
    }
  }

  void CheckSlotPlace(int slot) {
    const SlotRecord& record = SlotTable()[static_cast<size_t>(slot - 1)];
    const QPoint place = stage_.Slot(slot).place;
    // Coordinates may be anywhere in the integer range; compare in 64 bits.
    const int64_t left = place.x(), top = place.y();
    const int64_t right = left + record.size.width(), bottom = top + record.size.height();
    const auto overlaps = [&](const QRect& r) {
      return left < r.x() + int64_t{r.width()} && r.x() < right && top < r.y() + int64_t{r.height()} &&
             r.y() < bottom;
    };
    const std::string which = "picture " + std::to_string(slot) + " (" + std::to_string(record.size.width()) +
                              " x " + std::to_string(record.size.height()) + ") at (" + std::to_string(left) +
                              ", " + std::to_string(top) + ")";
    const int64_t window_width = kPlayerClientSize.width(), window_height = kPlayerClientSize.height();
    if (!overlaps(QRect(QPoint(0, 0), kPlayerClientSize))) {
      Warn(command_line_, which + " lies wholly outside the window: nothing of it shows");
      return;
    }
    if (overlaps(kPanelRect)) Warn(command_line_, which + " lies under the text panel, which hides it there");
    if (top < kSurfaceBottom && bottom > kSurfaceBottom && left < kVisibleRight) {
      Warn(command_line_,
           which + " runs across the surface's bottom edge (y = " + std::to_string(kSurfaceBottom) +
               "): below it lies the window's grey, "
               "which shows through the picture's white; keep it above or wholly below");
    }
    const std::string off = OffEdges(left, top, bottom, 0, window_height, right, window_width);
    if (!off.empty())
      Warn(command_line_, which + " runs off the window at the " + off + ": that part is not shown");
    std::string covered;
    bool under_speed_control = false;
    for (const ControlPlace& control : kPlayerControls) {
      if (!overlaps(control.rect)) continue;
      if (control.name == kTrackBar1.name) {
        under_speed_control = true;
      } else {
        covered += (covered.empty() ? "" : ", ") + std::string(ScreenNameOf(control.name));
      }
    }
    if (!covered.empty())
      Warn(command_line_, which + " covers " + covered + " and takes the mouse clicks there");
    if (under_speed_control)
      Warn(command_line_, which + " lies under the speed control, which hides it there");
  }

  void CheckPanelFits() {
    // A box taller than the panel: what the panel cannot show is then laid out too, up to a bound.
    constexpr int kProbeHeight = 4 * kPanelRect.height();
    const int32_t size = stage_.PanelFontSize();
    const PanelLayout layout(stage_.PanelShownText(), PanelFont(size),
                             QSize(kPanelRect.width(), kProbeHeight));
    qreal bottom = 0;
    for (const PanelLayout::Line& line : layout.Lines()) bottom = std::max(bottom, line.rect.bottom());
    if (bottom > kPanelRect.height()) {
      Warn(command_line_, "the panel text does not fit at size " + std::to_string(size) + ": it needs " +
                              (bottom >= kProbeHeight ? "more than " + std::to_string(kProbeHeight)
                                                      : std::to_string(static_cast<int>(bottom + 0.999))) +
                              " of the panel's " + std::to_string(kPanelRect.height()) + " pixels");
    }
  }

  const ScriptReader& reader_;
  CheckReport& report_;
  Stage stage_;
  PageChecks pages_;
  const Keyword* command_ = nullptr;
  int64_t command_line_ = 0;
};

// The lesson played as the player plays it, each error box a finding. Its step timer never stops: the
// halts only end stretches.
class CheckPlay : public LessonPlay {
 public:
  CheckPlay(ScriptReader& reader, CheckingStage& stage, CheckReport& report)
      : reader_(reader), stage_(stage), report_(report), interpreter_(reader, stage, stage) {
    interpreter_.SetObserver(&stage);
  }

  // An error other than a conversion: the file cannot be read on, and the check ends there.
  bool Failed() const { return failed_; }

  const ScriptFile& Script() const override { return reader_.Script(); }
  void Step() override {
    // The step that pauses belongs to the stretch it ends.
    const size_t stretch = report_.stretches.size() - 1;
    const int64_t lines_before = reader_.Script().LinesRead();
    try {
      interpreter_.Step();
    } catch (const ConversionError& error) {
      report_.findings.push_back(
          ConversionFinding(reader_, stage_.CurrentCommand(), stage_.CommandLine(), error));
    } catch (const LessonError& error) {
      report_.findings.push_back(
          {reader_.Script().LinesRead(), Severity::Error, Printable(ErrorBoxText(error.message()))});
      failed_ = true;
    }
    if (!interpreter_.LessonEnded() && reader_.Script().LinesRead() != lines_before)
      ++report_.stretches[stretch];
  }
  bool LessonEnded() const override { return interpreter_.LessonEnded(); }
  bool Halted() const override { return false; }
  void Resume() override {}

 private:
  ScriptReader& reader_;
  CheckingStage& stage_;
  CheckReport& report_;
  Interpreter interpreter_;
  bool failed_ = false;
};

}  // namespace

bool CheckReport::HasErrors() const {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.severity == Severity::Error; });
}

bool CheckReport::HasWarnings() const {
  return std::any_of(findings.begin(), findings.end(),
                     [](const Finding& f) { return f.severity == Severity::Warning; });
}

CheckReport CheckLesson(const std::filesystem::path& script) {
  CheckReport report;
  const LessonFile file = ReadLessonFile(script);
  if (file.outcome == LessonFile::Outcome::Unreadable) {
    report.findings.push_back({0, Severity::Error, file.problem});
    return report;
  }
  if (file.outcome == LessonFile::Outcome::Read && !CheckBytes(file.bytes, report)) return report;
  report.played = true;

  ScriptReader reader(script);
  try {
    reader.OpenScript();
  } catch (const LessonError& error) {
    report.findings.push_back({0, Severity::Error, Printable(ErrorBoxText(error.message()))});
    report.played = false;
    return report;
  }
  CheckingStage stage(reader, report, script);
  CheckPlay play(reader, stage, report);
  report.stretches.push_back(0);
  PlayOn(play, [&](int64_t, bool) {
    if (play.Failed()) return false;
    ++report.steps;
    return true;
  });
  stage.Finish();
  if (report.stretches.size() > 1 && report.stretches.back() == 0) report.stretches.pop_back();
  if (!report.reaches_stop) {
    std::string text = "the lesson never reaches \"Stop\": after its last line the step timer runs on idle";
    // What a conversion that gave up half-way leaves behind.
    if (!file.bytes.empty() && file.bytes.back() != '\n') {
      text +=
          "; the file ends in the middle of a line: was it cut short? (iconv without //TRANSLIT stops at the "
          "first character Windows-1251 lacks)";
    }
    report.findings.push_back({reader.Script().LinesRead(), Severity::Warning, text});
  }
  return report;
}

std::string PrintableFileName(const std::string& file_name) {
  // File names are the system's bytes (UTF-8), not script text: only control characters are written out,
  // and such a name is quoted, so that a line break in it cannot pass for the end of a finding.
  std::string shown;
  bool quote = false;
  for (const char byte : file_name) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      shown += {'\\', 'x', kHex[c >> 4], kHex[c & 0xF]};
      quote = true;
    } else {
      shown += byte;
    }
  }
  return quote ? "'" + shown + "'" : shown;
}

std::string FormatFindings(const std::string& raw_file_name, const CheckReport& report) {
  const std::string file_name = PrintableFileName(raw_file_name);
  std::vector<Finding> findings = report.findings;
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  std::ostringstream out;
  for (const Finding& finding : findings) {
    out << file_name << ':';
    if (finding.line > 0) out << finding.line << ':';
    out << (finding.severity == Severity::Error ? " error: " : " warning: ") << finding.text << '\n';
  }
  return out.str();
}

std::string FormatSummary(const std::string& raw_file_name, const CheckReport& report) {
  const std::string file_name = PrintableFileName(raw_file_name);
  std::ostringstream out;
  out << file_name << ": " << report.steps << (report.steps == 1 ? " step\n" : " steps\n");
  int64_t first = 1;
  for (size_t i = 0; i < report.stretches.size(); ++i) {
    const int64_t steps = report.stretches[i];
    out << "  stretch " << i + 1 << ": steps " << first << "-" << first + steps - 1 << " (" << steps
        << (steps == 1 ? " step):" : " steps):");
    for (int interval : kStepIntervalsMs) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, " %.1f s at %d ms",
                    static_cast<double>(steps) * interval / 1000.0, interval);
      out << seconds << (interval == kStepIntervalsMs[2] ? "" : ",");
    }
    out << '\n';
    first += steps;
  }
  return out.str();
}

}  // namespace quelvo
