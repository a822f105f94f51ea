// SPDX-License-Identifier: AGPL-3.0-or-later
// The .txt, .csv and .html branches: read the bytes, guess the encoding,
// decode the whole file strictly, lower it and test it. The file is read in
// blocks, once for the guess and once for each decoding attempt, and its
// text is lowered and searched in chunks, so that a file of any size takes
// bounded memory.

#include "plain_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "file_io.h"

namespace lexavo {
namespace {

// Tried in this order when the detected encoding fails an HTML file.
constexpr std::array<std::string_view, 7> html_fallback_encodings = {
    "utf-8", "gbk", "gb2312", "big5", "shift_jis", "euc-jp", "euc-kr"};

// A file's content, given block by block as often as the search asks. A file
// that fits into one block is read once and kept.
class FileContent {
public:
    FileContent(const std::string& path, std::size_t block) : path_(path), block_(block) {}

    // Calls `sink` with each block in order while it returns true.
    template <typename Sink>
    void each_block(Sink&& sink) {
        if (kept_) {
            sink(std::string_view(buffer_));
            return;
        }
        InputFile file(path_);
        // A small file is read into a buffer of its size (and one byte more,
        // which tells that it has not grown).
        buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(block_, file.size() + 1)));
        for (bool first = true;; first = false) {
            const std::size_t n = file.read(buffer_.data(), buffer_.size());
            if (first && n < buffer_.size()) {
                buffer_.resize(n);
                kept_ = true;
                sink(std::string_view(buffer_));
                return;
            }
            if (n == 0 || !sink(std::string_view(buffer_.data(), n))) return;
            if (first) buffer_.resize(block_);
        }
    }

private:
    const std::string& path_;
    std::size_t block_;
    std::string buffer_;
    bool kept_ = false;
};

// The guess for a content, and the search of its text decoded as UTF-8,
// which is the search in the guessed encoding when the guess says that the
// content is valid UTF-8: most texts are read only once.
struct GuessAndSearch {
    EncodingGuess guess;
    SearchResult utf8_result;
};

GuessAndSearch guess_and_search(FileContent& content, const std::string& file_path,
                                const std::string& search_string, ResultMap& map,
                                const TextChunking& chunking) {
    EncodingGuesser guesser;
    ChunkedTextSearch search(search_string, chunking);
    std::string text;
    content.each_block([&](std::string_view block) {
        text.clear();
        const bool wanted = guesser.valid_utf8_so_far() && search.wants_more();
        guesser.feed(block, wanted ? &text : nullptr);
        if (wanted && guesser.valid_utf8_so_far()) search.feed_owned(std::move(text));
        return !guesser.settled();
    });
    GuessAndSearch out{guesser.finish(), std::nullopt};
    if (out.guess.valid_utf8) {
        search.finish();
        out.utf8_result = search.result(file_path, map);
    }
    return out;
}

// One decoding attempt: the whole content decoded strictly in `encoding`,
// its text searched as it comes. The decoding goes on to the end after a
// match, without keeping the text, and the match is stored only once it
// has. Throws DecodeError or UnsupportedEncoding.
SearchResult search_decoded(FileContent& content, std::string_view encoding,
                            const std::string& file_path, const std::string& search_string,
                            ResultMap& map, const TextChunking& chunking) {
    StrictDecoder decoder(encoding);
    ChunkedTextSearch search(search_string, chunking);
    std::string text;
    content.each_block([&](std::string_view block) {
        if (!search.wants_more()) {
            decoder.check(block);
            return true;
        }
        text.clear();
        decoder.decode(block, text);
        search.feed_owned(std::move(text));
        return true;
    });
    if (search.wants_more()) {
        text.clear();
        decoder.finish(text);
        search.feed_owned(std::move(text));
    } else {
        decoder.finish();
    }
    search.finish();
    return search.result(file_path, map);
}

// The first of the attempts, in the detected encoding and then in the
// fallback encodings, that decodes: `attempt` throws DecodeError for one
// that does not. Throws DecodeError naming every encoding tried when none
// decodes.
template <typename Attempt>
auto first_decoding(const std::optional<std::string>& detected_encoding, Attempt&& attempt)
    -> decltype(attempt(std::string_view())) {
    std::string tried;
    const auto try_one =
        [&](std::string_view encoding) -> std::optional<decltype(attempt(encoding))> {
        try {
            return attempt(encoding);
        } catch (const DecodeError&) {
            tried += (tried.empty() ? "" : ", ") + std::string(encoding);
            return std::nullopt;
        }
    };
    if (detected_encoding) {
        if (auto result = try_one(*detected_encoding)) return std::move(*result);
    }
    for (std::string_view encoding : html_fallback_encodings) {
        if (auto result = try_one(encoding)) return std::move(*result);
    }
    throw DecodeError("the text decodes in none of the encodings tried: " + tried);
}

}  // namespace

std::string html_text_of(std::string_view bytes, EncodingDetector detect) {
    // The whole content is decoded before the test, so bad bytes after a
    // match still fail an encoding.
    return first_decoding(
        detect(bytes), [&](std::string_view encoding) { return decode_strict(bytes, encoding); });
}

SearchResult search_plain_text(const std::string& file_path, const std::string& search_string,
                               ResultMap& map, const TextChunking& chunking) {
    FileContent content(file_path, chunking.read_block);
    GuessAndSearch first = guess_and_search(content, file_path, search_string, map, chunking);
    if (first.guess.valid_utf8) return std::move(first.utf8_result);
    const std::optional<std::string>& encoding = first.guess.encoding;
    return search_decoded(content, encoding ? *encoding : system_default_encoding(), file_path,
                          search_string, map, chunking);
}

SearchResult search_html(const std::string& file_path, const std::string& search_string,
                         ResultMap& map, const TextChunking& chunking) {
    FileContent content(file_path, chunking.read_block);
    GuessAndSearch first = guess_and_search(content, file_path, search_string, map, chunking);
    // Valid UTF-8 decodes in the detected encoding: its search decides.
    if (first.guess.valid_utf8) return std::move(first.utf8_result);
    return first_decoding(first.guess.encoding, [&](std::string_view encoding) {
        return search_decoded(content, encoding, file_path, search_string, map, chunking);
    });
}

SearchResult search_plain_text(const std::string& file_path, const std::string& search_string,
                               ResultMap& map) {
    return search_plain_text(file_path, search_string, map, TextChunking{});
}

SearchResult search_html(const std::string& file_path, const std::string& search_string,
                         ResultMap& map) {
    return search_html(file_path, search_string, map, TextChunking{});
}

}  // namespace lexavo
