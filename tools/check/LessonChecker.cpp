/*
 * Plays a lesson script without drawing anything and gathers findings about it. CheckLesson first
 * scans the raw bytes, then lets an Interpreter step through the script against a CheckingStage,
 * which acts as stage, player and observer at once. The observer calls tell that stage which
 * command is running and on which line, and the drawing calls that follow use this to test texts,
 * picture places and panel fit. Byte scan, stage and step loop share one CheckReport, whose last
 * stretch is the open one until a pause adds another. The two formatting functions turn a finished
 * report into text.
 */
#include "tools/check/LessonChecker.h"

#include <QFont>
#include <QString>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "lesson/Cp1251.h"
#include "lesson/Errors.h"
#include "lesson/Interpreter.h"
#include "lesson/ScriptReader.h"
#include "stage/PanelLayout.h"
#include "stage/Stage.h"

namespace quelvo {
namespace {

using Severity = Finding::Severity;

// Used both by the stage's check of text parameters and by the handler for failed conversions in
// CheckLesson, so a script that runs out is reported in the same words from either place.
constexpr const char* kParametersMissing = "the script ends before this command's parameters do";

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Script bytes for a message on a UTF-8 terminal.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (char16_t c : DecodeCp1251(bytes)) {
    if (c < 0x20 || c == 0x7F) {
      // The longest escape, such as \x1A, is four characters and a NUL, so eight bytes hold it.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += QString(QChar(c)).toStdString();
    }
  }
  return out;
}

// The position in Keywords(), or -1 for a word that is not there. CheckTextParameter compares
// these positions, so the order of that table matters as well as its contents.
int KeywordRank(std::string_view word) {
  const auto keywords = Keywords();
  for (size_t i = 0; i < keywords.size(); ++i) {
    if (keywords[i].word == word) return static_cast<int>(i);
  }
  return -1;
}

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  // Only A to Z change, whatever the locale. Bytes above 0x7F stay as they are, so Cyrillic
  // letters still differ by case.
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower;
}

// The keyword a line was probably meant to be: the same but for case, blanks or tabs.
std::optional<std::string_view> NearKeyword(const std::string& line) {
  // An exact keyword needs no hint; without this test it would match itself below and be reported
  // as misspelt.
  if (KeywordRank(line) >= 0) return std::nullopt;
  std::string_view core(line);
  while (!core.empty() && (core.front() == ' ' || core.front() == '\t')) core.remove_prefix(1);
  while (!core.empty() && (core.back() == ' ' || core.back() == '\t')) core.remove_suffix(1);
  if (core.empty()) return std::nullopt;
  for (const Keyword& keyword : Keywords()) {
    // Only the ends were trimmed: with Stop in the table, " sTOP " yields Stop, while "St op"
    // yields nothing.
    if (AsciiLower(core) == AsciiLower(keyword.word)) return keyword.word;
  }
  return std::nullopt;
}

// Whether the bytes are well-formed UTF-8 throughout. Russian text in Windows-1251 has pairs that look
// like UTF-8 now and then, but hardly ever a whole text of them.
bool IsUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte fixes the length of the sequence. C0 and C1 could only begin overlong forms
    // and F5 upwards would pass U+10FFFF, so they get 0 and fail, as does a continuation byte
    // standing where a lead should be.
    const size_t length = lead < 0x80 ? 1 : (lead >= 0xC2 && lead <= 0xDF) ? 2 : (lead >= 0xE0 && lead <= 0xEF) ? 3
                          : (lead >= 0xF0 && lead <= 0xF4) ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      // Continuation bytes have the bit pattern 10xxxxxx. The Windows-1251 bytes C4 E0 fail here:
      // C4 asks for one continuation byte, but E0 masked with C0 gives C0 and not 80.
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Byte-level faults that the reader passes over in silence.
void CheckBytes(const std::string& bytes, CheckReport& report) {
  // Only LF advances this count, so a lone CR leaves the text on both of its sides under one
  // number.
  int64_t line = 1;
  std::optional<int64_t> first_high_line;  // where the first byte above 0x7F stands
  size_t start = 0;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    report.findings.push_back({1, Severity::Warning,
                               "the file starts with a UTF-8 byte-order mark, which becomes part of its first line"});
    // The mark is itself three high bytes. Starting behind it keeps a file that is otherwise plain
    // ASCII from being reported as UTF-8 text as well.
    start = 3;
  }
  for (size_t i = start; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\n') {
      ++line;
    } else if (byte == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
      // A CR that is the very last byte has no text after it to run together with, so it is passed
      // over.
      if (i + 1 < bytes.size()) {
        report.findings.push_back({line, Severity::Warning,
                                   "a CR not followed by LF: the text on both sides of it reads as one line"});
      }
    } else if (byte == 0x1A && i + 1 < bytes.size()) {
      // The skip below halts just before the LF, so that the outer loop still meets it and counts
      // the line.
      report.findings.push_back({line, Severity::Warning, "a Ctrl-Z ends this line's text: the rest of the line is skipped"});
      while (i + 1 < bytes.size() && bytes[i + 1] != '\n') ++i;
    } else if (byte >= 0x80 && !first_high_line) {
      first_high_line = line;
    }
  }
  // Plain ASCII is valid UTF-8 too, hence the demand for at least one high byte. The whole text is
  // judged at once and gives one finding, placed at the first such byte.
  if (first_high_line && IsUtf8(std::string_view(bytes).substr(start))) {
    report.findings.push_back({*first_high_line, Severity::Warning,
                               "this text is UTF-8, not Windows-1251: its letters would show as litter"});
  }
}

// A stage that draws nothing and checks what a lesson shows: where its pictures go and whether its panel
// texts fit.
class CheckingStage : public StageOperations, public PlayerOperations, public InterpreterObserver {
 public:
  // Holds references to the reader and the report, so both must outlive the stage. Slots begin at
  // their initial places, so a picture shown without being moved is still checked where it would
  // appear.
  CheckingStage(const ScriptReader& reader, CheckReport& report)
      : reader_(reader), report_(report), panel_text_(WelcomeText()) {
    for (size_t i = 0; i < places_.size(); ++i) places_[i] = SlotTable()[i].initialPlace;
  }

  bool CommandRanThisStep() const { return command_ran_; }
  int64_t CommandLine() const { return command_line_; }
  // Has to be called before every interpreter step. CheckLesson reads the flag afterwards to tell
  // a step that ran a command from a last read that found none.
  void StartStep() { command_ran_ = false; }

  // InterpreterObserver
  void CommandWordRead() override {
    const std::string& word = reader_.LineBuffer();
    if (const auto keyword = NearKeyword(word)) {
      Warn(reader_.Script().LinesRead(), "'" + Printable(word) + "' is no command; " + Quoted(*keyword) +
                                             " is (a command word must match exactly)");
    }
  }
  void CommandStarts(const Keyword& keyword) override {
    command_ran_ = true;
    command_ = &keyword;
    // Kept because LinesRead() moves on with each parameter, while findings on places and panel
    // fit should name the command's own line.
    command_line_ = reader_.Script().LinesRead();
  }

  // PlayerOperations
  void StepTimerOff() override { report_.stretches.push_back(0); }
  // This call is the sign that the lesson reached its end command; CheckLesson warns when it never
  // came.
  void DisableNextButton() override { report_.reaches_stop = true; }
  void ShowAboutWindow() override {}

  // StageOperations
  void SetPenColor(Colour) override {}
  void SetPenWidth(int32_t) override {}
  void SetBrushStyle(BrushStyle) override {}
  void SetBrushColor(Colour) override {}
  void MoveTo(int32_t, int32_t) override {}
  void LineTo(int32_t, int32_t) override {}
  void Rectangle(int32_t, int32_t, int32_t, int32_t) override {}
  void TextOut(int32_t, int32_t, const std::string&) override { CheckTextParameter(); }
  // Slots count from 1 and the array from 0. The number is not tested here, so it must already lie
  // in 1 to kSlotCount. Moves are recorded for hidden pictures too, since the place is checked on
  // showing.
  void SetSlotLeft(int slot, int32_t x) override { places_[static_cast<size_t>(slot - 1)].setX(x); }
  void SetSlotTop(int slot, int32_t y) override { places_[static_cast<size_t>(slot - 1)].setY(y); }
  void SetSlotVisible(int slot, bool visible) override {
    if (visible) CheckSlotPlace(slot);
  }
  void SetPanelFontSize(int32_t points) override { panel_size_ = points; }
  const std::string& PanelText() const override { return panel_text_; }
  void SetPanelText(std::string text) override {
    CheckTextParameter();
    // The text ends at its first NUL. Without one, find() gives npos and substr() keeps the whole
    // string.
    panel_text_ = text.substr(0, text.find('\0'));
    CheckPanelFits();
  }

 private:
  void Warn(int64_t line, std::string text) { report_.findings.push_back({line, Severity::Warning, std::move(text)}); }

  // A text parameter is the line read last; one that is a keyword is tested against the keywords that follow.
  void CheckTextParameter() {
    // Tested first, because past the end the line buffer cannot be relied on to hold a parameter
    // of this command.
    if (reader_.Script().PastEnd()) {
      report_.findings.push_back({command_line_, Severity::Error, kParametersMissing});
      return;
    }
    const std::string& text = reader_.LineBuffer();
    const int rank = KeywordRank(text);
    if (rank < 0 || !command_) return;
    const int own_rank = KeywordRank(command_->word);
    const std::string what = "the text " + Quoted(text) + " of " + Quoted(command_->word) + " is a command word";
    // The tests go on down the keyword table after a command has run. Within a command of rank 2,
    // a text of rank 5 is still to be compared and so runs as well; a text of rank 1 or 2 has
    // already had its turn.
    if (rank > own_rank) {
      Warn(reader_.Script().LinesRead(), what + ": it runs " + Quoted(text) + " too, in the same step");
    } else {
      Warn(reader_.Script().LinesRead(),
           what + ": it runs nothing, as " + Quoted(text) + " is tested before " + Quoted(command_->word));
    }
  }

  void CheckSlotPlace(int slot) {
    const SlotRecord& record = SlotTable()[static_cast<size_t>(slot - 1)];
    const QPoint place = places_[static_cast<size_t>(slot - 1)];
    // Coordinates may be anywhere in the integer range; compare in 64 bits.
    const int64_t left = place.x(), top = place.y();
    // Right and bottom are exclusive, so rectangles that merely touch do not overlap: a picture
    // 100 wide at x = -100 ends at 0 and counts as outside a window starting at 0.
    const int64_t right = left + record.size.width(), bottom = top + record.size.height();
    const auto overlaps = [&](const QRect& r) {
      return left < r.x() + int64_t{r.width()} && r.x() < right && top < r.y() + int64_t{r.height()} && r.y() < bottom;
    };
    const std::string which = "picture " + std::to_string(slot) + " at (" + std::to_string(left) + ", " +
                              std::to_string(top) + ")";
    // Checked first and final: for a picture that cannot be seen at all, findings about the panel
    // or the controls would add nothing.
    if (!overlaps(QRect(QPoint(0, 0), kPlayerClientSize))) {
      Warn(command_line_, which + " lies wholly outside the window");
      return;
    }
    if (overlaps(kPanelRect)) Warn(command_line_, which + " lies under the text panel, which hides it there");
    std::string covered;
    bool under_speed_control = false;
    for (const ControlPlace& control : kPlayerControls) {
      if (!overlaps(control.rect)) continue;
      // The speed control is kept apart from the other controls because it hides the picture,
      // whereas the others are hidden by it.
      if (control.name == kTrackBar1.name) {
        under_speed_control = true;
      } else {
        covered += (covered.empty() ? "" : ", ") + std::string(control.name);
      }
    }
    if (!covered.empty()) Warn(command_line_, which + " covers " + covered + " and takes the mouse clicks there");
    if (under_speed_control) Warn(command_line_, which + " lies under the speed control, which hides it there");
  }

  void CheckPanelFits() {
    // A box taller than the panel: what the panel cannot show is then laid out too, up to a bound.
    constexpr int kProbeHeight = 4 * 465;
    const QString text = QString::fromStdU16String(DecodeCp1251(panel_text_));
    const PanelLayout layout(text, PanelFont(panel_size_), QSize(kPanelRect.width(), kProbeHeight));
    qreal bottom = 0;
    for (const PanelLayout::Line& line : layout.Lines()) bottom = std::max(bottom, line.rect.bottom());
    // The height needed is rounded up to whole pixels: 470.2 plus 0.999 is cut to 471. Once the
    // lines fill the probe box, the real need is unknown and only the bound is given.
    if (bottom > kPanelRect.height()) {
      Warn(command_line_, "the panel text does not fit at size " + std::to_string(panel_size_) + ": it needs " +
                              (bottom >= kProbeHeight ? "more than " + std::to_string(kProbeHeight)
                                                      : std::to_string(static_cast<int>(bottom + 0.999))) +
                              " of the panel's " + std::to_string(kPanelRect.height()) + " pixels");
    }
  }

  const ScriptReader& reader_;
  CheckReport& report_;
  std::array<QPoint, kSlotCount> places_{};
  std::string panel_text_;
  int32_t panel_size_ = 8;
  // Null until the first command starts; CheckTextParameter tests for that before using it.
  const Keyword* command_ = nullptr;
  int64_t command_line_ = 0;
  bool command_ran_ = false;
};

}  // namespace

bool CheckReport::HasErrors() const {
  return std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.severity == Severity::Error; });
}

bool CheckReport::HasWarnings() const {
  return std::any_of(findings.begin(), findings.end(), [](const Finding& f) { return f.severity == Severity::Warning; });
}

CheckReport CheckLesson(const std::filesystem::path& script) {
  CheckReport report;
  std::ifstream in(script, std::ios::binary);
  // Read in binary mode so that CR and Ctrl-Z bytes reach CheckBytes unchanged on every platform.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  CheckBytes(bytes, report);

  ScriptReader reader(script);
  try {
    reader.OpenScript();
  } catch (const LessonError& error) {
    report.findings.push_back({0, Severity::Error, ErrorBoxText(error.message())});
    return report;
  }
  CheckingStage stage(reader, report);
  Interpreter interpreter(reader, stage, stage);
  interpreter.SetObserver(&stage);
  // The first stretch must exist before the first step, as the index worked out below is the size
  // less one.
  report.stretches.push_back(0);
  for (;;) {
    stage.StartStep();
    const int64_t pauses_before = static_cast<int64_t>(report.stretches.size());
    try {
      interpreter.Step();
    } catch (const ConversionError& error) {
      // A conversion that fails past the end means a missing parameter, not a bad number, so it is
      // reported at the command's line. A failed conversion does not itself end the loop, so later
      // lines are checked too.
      if (reader.Script().PastEnd()) {
        report.findings.push_back({stage.CommandLine(), Severity::Error, kParametersMissing});
      } else {
        report.findings.push_back({reader.Script().LinesRead(), Severity::Error, ErrorBoxText(error.message())});
      }
    } catch (const LessonError& error) {
      report.findings.push_back({reader.Script().LinesRead(), Severity::Error, ErrorBoxText(error.message())});
      break;
    }
    // A last read that started no command is not a step, and counting it would lengthen the final
    // stretch.
    if (reader.Script().PastEnd() && !stage.CommandRanThisStep()) break;
    ++report.steps;
    // The step that pauses belongs to the stretch it ends.
    const size_t current = static_cast<size_t>(pauses_before - 1);
    // The index was taken before the step ran. If the first step pauses, the stretches go from {0}
    // to {0, 0}, and this makes them {1, 0}.
    ++report.stretches[current];
    if (reader.Script().PastEnd()) break;
  }
  // A pause in the very last step leaves an empty stretch behind. A sole empty stretch stays, so
  // the list is never empty here.
  if (report.stretches.size() > 1 && report.stretches.back() == 0) report.stretches.pop_back();
  if (!report.reaches_stop) {
    report.findings.push_back({reader.Script().LinesRead(), Severity::Warning,
                               "the lesson never reaches \"Stop\": after its last line the step timer runs on idle"});
  }
  return report;
}

std::string FormatFindings(const std::string& file_name, const CheckReport& report) {
  std::vector<Finding> findings = report.findings;
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
  std::ostringstream out;
  for (const Finding& finding : findings) {
    out << file_name << ':';
    if (finding.line > 0) out << finding.line << ':';
    out << (finding.severity == Severity::Error ? " error: " : " warning: ") << finding.text << '\n';
  }
  return out.str();
}

std::string FormatSummary(const std::string& file_name, const CheckReport& report) {
  std::ostringstream out;
  out << file_name << ": " << report.steps << (report.steps == 1 ? " step\n" : " steps\n");
  // Steps are numbered through the whole lesson: stretches of 3 and 2 steps print as 1-3 and 4-5.
  int64_t first = 1;
  for (size_t i = 0; i < report.stretches.size(); ++i) {
    const int64_t steps = report.stretches[i];
    out << "  stretch " << i + 1 << ": steps " << first << "-" << first + steps - 1 << " (" << steps << (steps == 1 ? " step):" : " steps):");
    for (int interval : kStepIntervalsMs) {
      char seconds[32];
      // Steps times milliseconds over 1000: 10 steps at 250 ms give 2.5 s.
      std::snprintf(seconds, sizeof seconds, " %.1f s at %d ms", static_cast<double>(steps) * interval / 1000.0, interval);
      // The last interval is recognised by its value, so the third entry must be the last and
      // differ from the others.
      out << seconds << (interval == kStepIntervalsMs[2] ? "" : ",");
    }
    out << '\n';
    first += steps;
  }
  return out.str();
}

}  // namespace quelvo
