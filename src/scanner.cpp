#include "scanner.hpp"

#include "bytes.hpp"

namespace slova {

void Scanner::take(std::string_view slovo) {
    table_.add(slovo);
    word_taken_ = true;
}

void Scanner::nul_token() {
    ++i_;
    if (!word_taken_) table_.add({});
    state_ = State::tail;
}

bool Scanner::feed(std::span<const unsigned char> block) {
    const unsigned char* p = block.data();
    const unsigned char* const end = p + block.size();
    const unsigned char* word_start = p;

    while (p < end) {
        switch (state_) {
        case State::word: {
            while (p < end && byte_class[*p] == ByteClass::word) ++p;
            if (p == end) break;
            const std::string_view part{reinterpret_cast<const char*>(word_start),
                                        static_cast<std::size_t>(p - word_start)};
            if (carry_.empty()) {
                take(part);
            } else {
                carry_.append(part);
                take(carry_);
                carry_.clear();
            }
            // The byte that ended the word decides what follows, as it would
            // between tokens: a tail to skip, whitespace, 0x00 or Ctrl-Z.
            state_ = byte_class[*p] == ByteClass::other ? State::tail : State::between;
            if (state_ == State::tail) ++p;
            break;
        }
        case State::tail:
            while (p < end && (byte_class[*p] == ByteClass::word ||
                               byte_class[*p] == ByteClass::other))
                ++p;
            if (p < end) state_ = State::between;
            break;
        case State::between:
            switch (byte_class[*p]) {
            case ByteClass::space:
                ++p;
                break;
            case ByteClass::word:
                ++i_;
                state_ = State::word;
                word_start = p++;
                break;
            case ByteClass::other:
                ++i_;
                take({});
                state_ = State::tail;
                ++p;
                break;
            case ByteClass::nul:
                nul_token();
                ++p;
                break;
            case ByteClass::end:
                return false;
            }
            break;
        }
    }
    if (state_ == State::word)
        carry_.append(reinterpret_cast<const char*>(word_start),
                      static_cast<std::size_t>(end - word_start));
    return true;
}

void Scanner::finish() {
    if (state_ == State::word) {
        take(carry_);
        carry_.clear();
    }
    state_ = State::between;
}

}  // namespace slova
