// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Guessing and strictly decoding the encoding of plain-text files.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace lexavo {

// An invalid or undefined byte sequence, or a content that ends inside a
// character. The message names the encoding and the byte offset.
class DecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An encoding name the decoder does not know.
class UnsupportedEncoding : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The encoding of the whole content: "ASCII" when all of it is ASCII and it
// holds neither an ESC nor "~{" (which start the escape sequences of
// ISO-2022 and HZ), "UTF-8" for other valid UTF-8, otherwise the detector's
// guess from detector_sample; no answer for empty content or when the
// detector has none.
[[nodiscard]] std::optional<std::string> detect_encoding(std::string_view bytes);

// detect_encoding's answer, and whether it rests on every byte having been
// found valid UTF-8 (the detector itself may say "UTF-8" for content that
// is not).
struct EncodingGuess {
    std::optional<std::string> encoding;
    bool valid_utf8 = false;
};
[[nodiscard]] EncodingGuess guess_encoding(std::string_view bytes);

// The detector is given the content in blocks of this size...
inline constexpr std::size_t detector_block = 512;
// ...until the blocks given have held this many non-ASCII bytes (the first
// half kilobyte of Cyrillic or East Asian text, some 10 KB of French)...
inline constexpr std::size_t detector_sample_non_ascii = 256;
// ...or this many bytes have been given (text with a rare non-ASCII byte).
inline constexpr std::size_t detector_sample_cap = 256 * 1024;

// What the detector is given of the content: the runs of blocks that hold a
// non-ASCII byte, an ESC or "~{", in order, each but the last carried on to
// a point where no character or escape sequence is cut (but by no more than
// detector_sample_cap bytes, so the sample stays bounded). They are joined into
// one piece: fed piece by piece, the detector may settle on what the first
// piece alone suggests (a Latin code page for an ASCII head with one stray
// character).
[[nodiscard]] std::string detector_sample(std::string_view bytes);

// detector_sample of a content that is given in blocks, in order.
class DetectorSampler {
public:
    void feed(std::string_view bytes);
    // The sample, once the content has ended.
    [[nodiscard]] std::string finish();
    // True once the sample is complete: the rest of the content is not
    // looked at.
    [[nodiscard]] bool done() const { return done_; }

private:
    enum class Step { seek, run, clean };
    void take(bool at_end);
    [[nodiscard]] bool budget_left(std::size_t pending) const;
    void end_piece(std::uint64_t end);

    std::string buffer_;  // the content from buffer_at_ on, as far as given
    std::uint64_t buffer_at_ = 0;
    Step step_ = Step::seek;
    std::uint64_t at_ = 0;          // the next block to look at
    std::uint64_t begin_ = 0;       // the start of the piece being taken
    std::uint64_t clean_from_ = 0;  // where the search for a clean cut began
    std::uint64_t clean_at_ = 0;    // and how far it has come
    std::size_t given_ = 0;
    std::size_t non_ascii_ = 0;
    std::string sample_;
    bool done_ = false;
};

class StrictDecoder;

// guess_encoding of a content that is given in blocks, in order.
class EncodingGuesser {
public:
    EncodingGuesser();
    ~EncodingGuesser();
    EncodingGuesser(const EncodingGuesser&) = delete;
    EncodingGuesser& operator=(const EncodingGuesser&) = delete;

    // Takes the next block. While the content has been valid UTF-8, and
    // `utf8_text` is given, appends the block's text as decoding the content
    // as UTF-8 gives it, and its guess, when it says valid_utf8, decodes to
    // the same text.
    void feed(std::string_view block, std::string* utf8_text = nullptr);
    // Whether the content has been valid UTF-8 so far.
    [[nodiscard]] bool valid_utf8_so_far() const { return valid_utf8_; }
    // True once the rest of the content cannot change the guess.
    [[nodiscard]] bool settled() const;
    // The guess, once the content has ended (or the guess is settled).
    [[nodiscard]] EncodingGuess finish();

private:
    bool empty_ = true;
    bool ascii_ = true;
    bool escape_ = false;
    bool after_tilde_ = false;  // the last block ended in "~"
    bool valid_utf8_ = true;
    std::unique_ptr<StrictDecoder> utf8_;
    DetectorSampler sampler_;
};

// The detector's guess for the bytes, named as the decoder names it; no
// answer when it has none.
[[nodiscard]] std::optional<std::string> detector_guess(std::string_view bytes);

// Decodes the whole content strictly to UTF-8 and turns CR LF and lone CR
// into LF. Nothing is replaced or skipped. Takes ICU's names, every name
// the detector gives, and the program's own tables (ISO-8859-16, VISCII,
// TIS-620). Throws DecodeError or UnsupportedEncoding.
[[nodiscard]] std::string decode_strict(std::string_view bytes, std::string_view encoding);

// decode_strict of a content that is given in blocks, in order: each call
// appends the characters that are complete. Throws what decode_strict
// throws, a DecodeError as soon as the bytes before it show it.
class StrictDecoder {
public:
    explicit StrictDecoder(std::string_view encoding);
    ~StrictDecoder();
    StrictDecoder(const StrictDecoder&) = delete;
    StrictDecoder& operator=(const StrictDecoder&) = delete;

    void decode(std::string_view block, std::string& out);
    // Decodes the next block without keeping its text; after it, only
    // check() and finish() follow.
    void check(std::string_view block);
    // The content has ended.
    void finish(std::string& out);
    void finish();

private:
    void utf8_blocks(std::string_view block, std::string* out);
    void drop_signature(std::string& out, std::size_t old_size);

    struct State;
    std::unique_ptr<State> state_;
};

// The system's default text encoding, named as the decoder names it.
[[nodiscard]] std::string system_default_encoding();

// The decoder's name for a Windows code page, such as the ANSI code page:
// "windows-" and its number, the name of ICU's table of the Windows code
// page (ICU's "cp" names open IBM's tables of the same numbers).
[[nodiscard]] std::string windows_code_page_encoding(unsigned code_page);

}  // namespace lexavo
