// SPDX-License-Identifier: GPL-3.0-or-later
#include "handout/EnlargedImage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <queue>
#include <vector>

namespace quelvo {
namespace {

constexpr int kMaxMatch = 258;
constexpr uint32_t kAdlerModulus = 65521;
constexpr uint8_t kSubFilter = 1;
constexpr uint8_t kUpFilter = 2;

// Deflate's length codes 257..285: the shortest length of each and its extra bits.
constexpr std::array<int, 29> kLengthBase{3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                          31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// The order the code length code's lengths are sent in.
constexpr std::array<int, 19> kCodeLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};

// The length code (0 for 257) of each match length 0..258.
const std::array<uint8_t, kMaxMatch + 1> kLengthCodeOf = [] {
  std::array<uint8_t, kMaxMatch + 1> codes{};
  size_t code = 0;
  for (int length = 3; length <= kMaxMatch; ++length) {
    while (code + 1 < kLengthBase.size() && kLengthBase[code + 1] <= length) ++code;
    codes[static_cast<size_t>(length)] = static_cast<uint8_t>(code);
  }
  return codes;
}();

int LengthCode(int length) { return kLengthCodeOf[static_cast<size_t>(length)]; }

// Huffman code lengths for `counts`, none longer than `limit`. Counts are halved until the tree fits: the
// codes are a little less tight for it, which matters nothing at these sizes.
std::vector<uint8_t> CodeLengths(std::vector<uint64_t> counts, int limit) {
  std::vector<uint8_t> lengths(counts.size(), 0);
  for (;;) {
    struct Node {
      uint64_t count;
      int left, right;  // children; -1 for a symbol's leaf
    };
    std::vector<Node> nodes;
    std::vector<int> leaf_of(counts.size(), -1);
    using Entry = std::pair<uint64_t, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (size_t symbol = 0; symbol < counts.size(); ++symbol) {
      if (counts[symbol] == 0) continue;
      leaf_of[symbol] = static_cast<int>(nodes.size());
      queue.emplace(counts[symbol], static_cast<int>(nodes.size()));
      nodes.push_back({counts[symbol], -1, -1});
    }
    if (queue.size() == 1) {
      // One symbol still takes a bit; a second, unused, makes the code complete, as inflaters want.
      const size_t only = static_cast<size_t>(
          std::find_if(counts.begin(), counts.end(), [](uint64_t count) { return count > 0; }) -
          counts.begin());
      lengths[only] = 1;
      lengths[only == 0 ? 1 : 0] = 1;
      return lengths;
    }
    while (queue.size() > 1) {
      const auto [a_count, a] = queue.top();
      queue.pop();
      const auto [b_count, b] = queue.top();
      queue.pop();
      queue.emplace(a_count + b_count, static_cast<int>(nodes.size()));
      nodes.push_back({a_count + b_count, a, b});
    }
    // Depths from the root down: a parent always comes after its children.
    std::vector<int> depth(nodes.size(), 0);
    int deepest = 0;
    for (size_t at = nodes.size(); at-- > 0;) {
      if (nodes[at].left < 0) continue;
      depth[static_cast<size_t>(nodes[at].left)] = depth[at] + 1;
      depth[static_cast<size_t>(nodes[at].right)] = depth[at] + 1;
    }
    for (size_t symbol = 0; symbol < counts.size(); ++symbol) {
      if (leaf_of[symbol] < 0) continue;
      lengths[symbol] = static_cast<uint8_t>(depth[static_cast<size_t>(leaf_of[symbol])]);
      deepest = std::max(deepest, depth[static_cast<size_t>(leaf_of[symbol])]);
    }
    if (deepest <= limit) return lengths;
    for (uint64_t& count : counts) {
      if (count) count = (count + 1) / 2;
    }
  }
}

// Canonical codes for `lengths`, bit-reversed as deflate sends them (first bit lowest).
std::vector<uint16_t> Codes(const std::vector<uint8_t>& lengths) {
  std::array<int, 16> count_of_length{};
  for (const uint8_t length : lengths) ++count_of_length[length];
  count_of_length[0] = 0;
  std::array<int, 16> next{};
  int code = 0;
  for (size_t bits = 1; bits < next.size(); ++bits) {
    code = (code + count_of_length[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint16_t> codes(lengths.size(), 0);
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const int length = lengths[symbol];
    if (length == 0) continue;
    const int value = next[static_cast<size_t>(length)]++;
    int reversed = 0;
    for (int bit = 0; bit < length; ++bit) reversed |= ((value >> bit) & 1) << (length - 1 - bit);
    codes[symbol] = static_cast<uint16_t>(reversed);
  }
  return codes;
}

class BitWriter {
 public:
  explicit BitWriter(QByteArray& out) : out_(out) {}
  void Put(uint32_t value, int bits) {
    buffer_ |= static_cast<uint64_t>(value) << filled_;
    filled_ += bits;
    while (filled_ >= 8) {
      out_.append(static_cast<char>(buffer_ & 0xFF));
      buffer_ >>= 8;
      filled_ -= 8;
    }
  }
  void Flush() {
    if (filled_ > 0) out_.append(static_cast<char>(buffer_ & 0xFF));
    buffer_ = 0;
    filled_ = 0;
  }

 private:
  QByteArray& out_;
  uint64_t buffer_ = 0;
  int filled_ = 0;
};

// The sample stream as deflate symbols: literal bytes and runs of zeros (matches at distance 1), with the
// Adler-32 of the bytes they stand for kept as they come.
class ZeroRunEncoder {
 public:
  void Literal(uint8_t byte) {
    EndZeros();
    symbols_.push_back(byte);
    last_is_zero_ = byte == 0;
    adler_a_ = (adler_a_ + byte) % kAdlerModulus;
    adler_b_ = (adler_b_ + adler_a_) % kAdlerModulus;
  }

  // Zeros in a row are gathered and written as one run: a pixel's samples and the next pixels of its colour
  // make one match, not one each.
  void Zeros(int64_t count) { zeros_ += count; }

  QByteArray Finish() {
    EndZeros();
    return Encode();
  }

 private:
  static constexpr uint16_t kRun = 256;  // symbols from here on are runs of zeros: kRun + length

  void EndZeros() {
    int64_t count = zeros_;
    zeros_ = 0;
    if (count <= 0) return;
    // n zeros leave the byte sum as it is and add n times it to the running sum of sums.
    adler_b_ = static_cast<uint32_t>((adler_b_ + static_cast<uint64_t>(count) % kAdlerModulus * adler_a_) %
                                     kAdlerModulus);
    if (!last_is_zero_) {
      symbols_.push_back(0);
      last_is_zero_ = true;
      --count;
    }
    while (count >= 3) {
      // A match is 3 to 258 long: leave no tail of one or two.
      int64_t length = std::min<int64_t>(count, kMaxMatch);
      if (count - length > 0 && count - length < 3) length = count - 3;
      symbols_.push_back(static_cast<uint16_t>(kRun + length));
      count -= length;
    }
    for (; count > 0; --count) symbols_.push_back(0);
  }

  QByteArray Encode() const {
    // One dynamic block: literals 0..255, the end 256, and the length codes; one distance, 1.
    std::vector<uint64_t> literal_counts(286, 0);
    literal_counts[256] = 1;
    for (const uint16_t symbol : symbols_) {
      if (symbol < kRun) {
        ++literal_counts[symbol];
      } else {
        ++literal_counts[257 + static_cast<size_t>(LengthCode(symbol - kRun))];
      }
    }
    const std::vector<uint8_t> literal_lengths = CodeLengths(literal_counts, 15);
    const std::vector<uint16_t> literal_codes = Codes(literal_lengths);
    size_t literal_count = literal_lengths.size();
    while (literal_count > 257 && literal_lengths[literal_count - 1] == 0) --literal_count;
    const std::vector<uint8_t> distance_lengths{1};

    // The code lengths of both codes, run-length coded with the code length code's 17 and 18 for zeros.
    std::vector<uint8_t> all_lengths(literal_lengths.begin(),
                                     literal_lengths.begin() + static_cast<std::ptrdiff_t>(literal_count));
    all_lengths.insert(all_lengths.end(), distance_lengths.begin(), distance_lengths.end());
    struct LengthSymbol {
      uint8_t symbol, extra;
    };
    std::vector<LengthSymbol> length_symbols;
    for (size_t at = 0; at < all_lengths.size();) {
      size_t run = 1;
      while (at + run < all_lengths.size() && all_lengths[at + run] == all_lengths[at]) ++run;
      if (all_lengths[at] == 0 && run >= 3) {
        run = std::min<size_t>(run, 138);
        if (run >= 11) {
          length_symbols.push_back({18, static_cast<uint8_t>(run - 11)});
        } else {
          length_symbols.push_back({17, static_cast<uint8_t>(run - 3)});
        }
        at += run;
      } else {
        length_symbols.push_back({all_lengths[at], 0});
        ++at;
      }
    }
    std::vector<uint64_t> length_counts(19, 0);
    for (const LengthSymbol& s : length_symbols) ++length_counts[s.symbol];
    const std::vector<uint8_t> length_lengths = CodeLengths(length_counts, 7);
    const std::vector<uint16_t> length_codes = Codes(length_lengths);
    size_t length_code_count = kCodeLengthOrder.size();
    while (length_code_count > 4 &&
           length_lengths[static_cast<size_t>(kCodeLengthOrder[length_code_count - 1])] == 0)
      --length_code_count;

    QByteArray out;
    out.reserve(static_cast<qsizetype>(symbols_.size() / 4 + 1024));
    out.append('\x78').append('\x01');  // deflate, 32 KiB window; the check bits make it a multiple of 31
    BitWriter bits(out);
    bits.Put(1, 1);  // the last block
    bits.Put(2, 2);  // dynamic codes
    bits.Put(static_cast<uint32_t>(literal_count - 257), 5);
    bits.Put(static_cast<uint32_t>(distance_lengths.size() - 1), 5);
    bits.Put(static_cast<uint32_t>(length_code_count - 4), 4);
    for (size_t i = 0; i < length_code_count; ++i)
      bits.Put(length_lengths[static_cast<size_t>(kCodeLengthOrder[i])], 3);
    for (const LengthSymbol& s : length_symbols) {
      bits.Put(length_codes[s.symbol], length_lengths[s.symbol]);
      if (s.symbol == 17) bits.Put(s.extra, 3);
      if (s.symbol == 18) bits.Put(s.extra, 7);
    }
    for (const uint16_t symbol : symbols_) {
      if (symbol < kRun) {
        bits.Put(literal_codes[symbol], literal_lengths[symbol]);
        continue;
      }
      const int length = symbol - kRun;
      const int code = LengthCode(length);
      const size_t literal = 257 + static_cast<size_t>(code);
      bits.Put(literal_codes[literal], literal_lengths[literal]);
      const size_t index = static_cast<size_t>(code);
      if (kLengthExtra[index] > 0)
        bits.Put(static_cast<uint32_t>(length - kLengthBase[index]), kLengthExtra[index]);
      bits.Put(0, 1);  // distance code 0: one byte back
    }
    bits.Put(literal_codes[256], literal_lengths[256]);
    bits.Flush();
    const uint32_t adler = (adler_b_ << 16) | adler_a_;
    for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>((adler >> shift) & 0xFF));
    return out;
  }

  std::vector<uint16_t> symbols_;
  int64_t zeros_ = 0;  // zeros not yet written
  bool last_is_zero_ = false;
  uint32_t adler_a_ = 1;
  uint32_t adler_b_ = 0;
};

}  // namespace

QByteArray EnlargedImage::DictionaryEntries() const {
  return QByteArrayLiteral("/Width ") + QByteArray::number(width) + QByteArrayLiteral("\n/Height ") +
         QByteArray::number(height) +
         QByteArrayLiteral(
             "\n/BitsPerComponent 8\n/ColorSpace /DeviceRGB\n/Filter /FlateDecode\n"
             "/DecodeParms << /Predictor 15 /Colors 3 /BitsPerComponent 8 /Columns ") +
         QByteArray::number(width) + QByteArrayLiteral(" >>\n");
}

EnlargedImage EnlargeForPdf(const QImage& image, int scale) {
  EnlargedImage enlarged;
  enlarged.width = image.width() * scale;
  enlarged.height = image.height() * scale;
  const int64_t row_bytes = int64_t{3} * enlarged.width;
  ZeroRunEncoder encoder;
  const size_t line_bytes = static_cast<size_t>(image.width()) * sizeof(QRgb);
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    const bool repeated = y > 0 && std::memcmp(row, image.constScanLine(y - 1), line_bytes) == 0;
    if (repeated) {
      encoder.Literal(kUpFilter);
      encoder.Zeros(row_bytes);
    } else {
      // Each sample less the one to its left: a colour's first sample, then zeros.
      encoder.Literal(kSubFilter);
      QRgb left = qRgb(0, 0, 0);
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = row[x];
        const uint8_t red = static_cast<uint8_t>(qRed(pixel) - qRed(left));
        const uint8_t green = static_cast<uint8_t>(qGreen(pixel) - qGreen(left));
        const uint8_t blue = static_cast<uint8_t>(qBlue(pixel) - qBlue(left));
        if (red == 0 && green == 0 && blue == 0) {
          encoder.Zeros(int64_t{3} * scale);
        } else {
          encoder.Literal(red);
          encoder.Literal(green);
          encoder.Literal(blue);
          encoder.Zeros(int64_t{3} * (scale - 1));
        }
        left = pixel;
      }
    }
    // The rest of the pixel row's samples repeat its first sample row.
    for (int copy = 1; copy < scale; ++copy) {
      encoder.Literal(kUpFilter);
      encoder.Zeros(row_bytes);
    }
  }
  enlarged.data = encoder.Finish();
  return enlarged;
}

}  // namespace quelvo
