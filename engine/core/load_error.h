#pragma once
// What a reader of outside input could not read, and where.
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace engine {

// The place of a load error: the file, then the object, component and field when known.
struct LoadPlace {
    std::string file;
    std::string object;
    std::string component;
    std::string field;

    // file: object "o", component "c", field "f" (the parts that are known).
    std::string Text() const;
};

// Either success or an error: its message and, once the file's reader has put it, its place.
// [[nodiscard]]: a load error that is dropped unseen does not build.
class [[nodiscard]] LoadError {
public:
    LoadError() = default;  // success
    // Readers return their message as text; an empty text is success.
    LoadError(std::string message) : message_(std::move(message)) {}
    LoadError(const char* message) : message_(message) {}

    bool Ok() const { return message_.empty(); }
    bool Failed() const { return !message_.empty(); }
    const std::string& Message() const { return message_; }

    // The place, for the reader that knows it.
    LoadError& At(LoadPlace place) & {
        place_ = std::move(place);
        placed_ = true;
        return *this;
    }
    bool Placed() const { return placed_; }
    const LoadPlace& Place() const { return place_; }
    // What is printed: "place: message", or the message alone when no place was put.
    std::string Text() const { return placed_ ? place_.Text() + ": " + message_ : message_; }

    // The error inside something larger, named by `outer` ("element 2: ", "states: ").
    friend LoadError operator+(std::string_view outer, LoadError inner) {
        if (inner.Ok()) return inner;
        inner.message_.insert(0, outer);
        return inner;
    }

    // Tests compare an error with the text that a reader returns.
    friend bool operator==(const LoadError& e, std::string_view text) { return std::string_view(e.message_) == text; }
    friend std::ostream& operator<<(std::ostream& out, const LoadError& e) { return out << e.Text(); }

private:
    std::string message_;
    LoadPlace place_;
    bool placed_ = false;
};

}  // namespace engine
