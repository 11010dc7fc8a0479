#include "engine/core/prefs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/core/field_codecs.h"
#include "engine/core/log.h"
#include "engine/core/reflect.h"

namespace engine {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using Entry = std::variant<int, float, std::string>;
using Entries = std::map<std::string, Entry, std::less<>>;

constexpr int kFormatVersion = 1;
constexpr int kMaxAsideNames = 10000;
constexpr int kMaxLinkHops = 40;

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal plus a temporary.
std::string Quoted(const fs::path& p) {
    std::string q = "\"";
    q += p.string();
    q += '"';
    return q;
}

// Keys may hold anything; JSON quoting keeps the message readable.
// A long key is cut: the message stays short whatever the file holds.
std::string QuotedKey(const std::string& key) {
    constexpr size_t kShown = 40;
    std::string q = json(key.substr(0, kShown)).dump(-1, ' ', false, json::error_handler_t::replace);
    if (key.size() > kShown) q.insert(q.size() - 1, "...");
    return q;
}

std::string ErrnoText(int err) { return std::strerror(err); }

json FloatToJson(float f) {
    if (std::isnan(f)) return "nan";
    if (std::isinf(f)) return f > 0 ? "inf" : "-inf";
    // The float's shortest text read as a double prints as that same short text. If that double
    // ever failed to come back as the same float, the exact double of the float is written instead.
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    std::from_chars(buf, res.ptr, d);
    if (static_cast<float>(d) != f || std::signbit(d) != std::signbit(f)) d = f;
    return d;
}

// Fills out from a parsed document; returns where it does not fit, empty when it does.
std::string EntriesFromJson(const json& doc, Entries& out) {
    if (!doc.is_object()) return "the top level is not an object";
    const auto version = doc.find("version");
    if (version == doc.end()) return "\"version\" is missing";
    if (!version->is_number_integer() || version->get<long long>() != kFormatVersion)
        return "\"version\" is " + JsonExcerpt(*version) + ", not 1";
    const auto list = doc.find("entries");
    if (list == doc.end() || !list->is_object()) return "\"entries\" is missing or not an object";

    for (const auto& [key, item] : list->items()) {
        const std::string where = "entry " + QuotedKey(key) + ": ";
        if (!item.is_object()) return where + "not an object";
        const auto type = item.find("type");
        if (type == item.end() || !type->is_string()) return where + "\"type\" is missing or not a string";
        const auto value = item.find("value");
        if (value == item.end()) return where + "\"value\" is missing";
        const auto& typeName = type->get_ref<const std::string&>();

        if (typeName == "int") {
            bool fits = false;
            long long v = 0;
            if (value->is_number_unsigned()) {
                const auto u = value->get<unsigned long long>();
                fits = u <= static_cast<unsigned long long>(std::numeric_limits<int>::max());
                v = static_cast<long long>(fits ? u : 0);
            } else if (value->is_number_integer()) {
                v = value->get<long long>();
                fits = v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
            }
            if (!fits) return where + "int value " + JsonExcerpt(*value) + " is not an integer in the int range";
            out.emplace(key, static_cast<int>(v));
        } else if (typeName == "float") {
            if (value->is_number()) {
                const auto d = value->get<double>();
                const auto f = static_cast<float>(d);
                if (std::isinf(f)) return where + "float value " + JsonExcerpt(*value) + " is out of the float range";
                out.emplace(key, f);
            } else if (value->is_string() && *value == "nan") {
                out.emplace(key, std::numeric_limits<float>::quiet_NaN());
            } else if (value->is_string() && *value == "inf") {
                out.emplace(key, std::numeric_limits<float>::infinity());
            } else if (value->is_string() && *value == "-inf") {
                out.emplace(key, -std::numeric_limits<float>::infinity());
            } else {
                return where + "float value " + JsonExcerpt(*value) + " is not a number, \"nan\", \"inf\" or \"-inf\"";
            }
        } else if (typeName == "string") {
            if (!value->is_string()) return where + "string value " + JsonExcerpt(*value) + " is not a string";
            out.emplace(key, value->get<std::string>());
        } else {
            return where + "unknown type " + JsonExcerpt(*type);
        }
    }
    return {};
}

json EntriesToJson(const Entries& entries) {
    json list = json::object();
    for (const auto& [key, entry] : entries) {
        json item;
        if (const int* i = std::get_if<int>(&entry)) {
            item = {{"type", "int"}, {"value", *i}};
        } else if (const float* f = std::get_if<float>(&entry)) {
            item = {{"type", "float"}, {"value", FloatToJson(*f)}};
        } else {
            item = {{"type", "string"}, {"value", std::get<std::string>(entry)}};
        }
        list[key] = std::move(item);
    }
    return {{"version", kFormatVersion}, {"entries", std::move(list)}};
}

// Gives the corrupt file a free name beside it. link() refuses a name that is taken, so an
// earlier corrupt file is never replaced; rename is the fallback where hard links are missing.
bool MoveAside(const fs::path& file, fs::path& moved, std::string& error) {
    for (int n = 1; n <= kMaxAsideNames; ++n) {
        fs::path target = file;
        target += ".corrupt-" + std::to_string(n);
        if (::link(file.c_str(), target.c_str()) == 0) {
            if (::unlink(file.c_str()) != 0) {
                error = ErrnoText(errno);
                ::unlink(target.c_str());
                return false;
            }
            moved = target;
            return true;
        }
        const int err = errno;
        if (err == EEXIST) continue;
        if (err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK) {
            std::error_code ec;
            if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) continue;
            if (::rename(file.c_str(), target.c_str()) == 0) {
                moved = target;
                return true;
            }
            error = ErrnoText(errno);
            return false;
        }
        error = ErrnoText(err);
        return false;
    }
    error = "every name up to .corrupt-" + std::to_string(kMaxAsideNames) + " is taken";
    return false;
}

const char* KindOf(fs::file_type t) {
    switch (t) {
        case fs::file_type::directory:
            return "a directory";
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::block:
            return "a block device";
        case fs::file_type::character:
            return "a character device";
        default:
            return "of an unknown kind";
    }
}

// Where a chain of symbolic links ends: the file that saves replace, so the links stay links.
// A path that is not a link is its own target; so is a missing one.
bool ResolveLinks(const fs::path& file, fs::path& target, std::string& error) {
    target = file;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::error_code ec;
        if (fs::symlink_status(target, ec).type() != fs::file_type::symlink) return true;
        const fs::path next = fs::read_symlink(target, ec);
        if (ec) {
            error = "cannot read the symbolic link " + Quoted(target) + ": " + ec.message();
            return false;
        }
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    error = "more than " + std::to_string(kMaxLinkHops) + " symbolic links in a row";
    return false;
}

// Reads the whole regular file at path. Opened without blocking and checked again once open, so
// a FIFO put in its place cannot stall the game.
bool ReadRegularFile(const fs::path& path, std::string& text, std::string& problem) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("open failed: ") + ErrnoText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = "it is not a regular file once opened";
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            problem = std::string("read failed: ") + ErrnoText(errno);
            ::close(fd);
            return false;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Loads file into out (empty on any error). Returns the error message, empty on success. A file
// that cannot be read (rather than one that reads as garbage) is left where it is, and `keep` is
// set: the store must not write over what it could not read.
std::string Load(const fs::path& file, Entries& out, bool& keep) {
    out.clear();
    keep = false;
    const std::string untouched = "; left in place and not written over; starting empty";
    fs::path target;
    std::string linkError;
    if (!ResolveLinks(file, target, linkError)) {
        keep = true;
        return "prefs file " + Quoted(file) + " cannot be examined: " + linkError + untouched;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (status.type() == fs::file_type::not_found) return {};
    if (ec) {
        keep = true;
        return "prefs file " + Quoted(file) + " cannot be examined: " + ec.message() + untouched;
    }
    if (status.type() != fs::file_type::regular) {
        keep = true;
        return "prefs file " + Quoted(file) + " is not a regular file (it is " + KindOf(status.type()) + ")" +
               untouched;
    }

    std::string problem;
    std::string text;
    if (!ReadRegularFile(target, text, problem)) {
        keep = true;
        return "prefs file " + Quoted(file) + " cannot be read (" + problem + ")" + untouched;
    }

    try {
        const json doc = json::parse(text);
        const std::string place = EntriesFromJson(doc, out);
        if (!place.empty()) problem = place;
    } catch (const json::parse_error& e) {
        // what() reads "[json.exception.parse_error.101] parse error at line L, column C: ...".
        std::string what = e.what();
        if (const auto close = what.find("] "); what.starts_with("[json.") && close != std::string::npos)
            what.erase(0, close + 2);
        problem = "at byte " + std::to_string(e.byte) + ": " + what;
    } catch (const json::exception& e) {
        problem = e.what();
    }
    if (problem.empty()) return {};

    // The garbage itself is moved aside, not a link to it, so a link stays and the next save
    // writes a sound file where it points.
    out.clear();
    std::string message = "prefs file " + Quoted(file) + " is corrupt (" + problem + "); ";
    fs::path moved;
    std::string moveError;
    if (MoveAside(target, moved, moveError))
        message += "moved aside to " + Quoted(moved);
    else
        message += "could not move it aside: " + moveError;
    return message + "; starting empty";
}

// A save killed between writing the temporary file and renaming it leaves the temporary file
// behind; it holds nothing the store wants.
void RemoveStaleTemp(const fs::path& file) {
    fs::path target;
    std::string error;
    if (!ResolveLinks(file, target, error)) return;
    const fs::path tmp = PrefsStore::TempFile(target);
    std::error_code ec;
    const auto type = fs::symlink_status(tmp, ec).type();
    if (type == fs::file_type::regular || type == fs::file_type::symlink) ::unlink(tmp.c_str());
}

bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

fs::path PrefsStore::TempFile(const fs::path& file) {
    fs::path tmp = file;
    tmp += ".tmp";
    return tmp;
}

std::string PrefsStore::Open(const fs::path& path) {
    file_ = path;
    savedEntries_.clear();
    keepFile_ = false;
    reportedSaveError_.clear();
    if (file_.empty()) {
        entries_.clear();
        lastError_.clear();
        return {};
    }
    RemoveStaleTemp(file_);
    lastError_ = Load(file_, entries_, keepFile_);
    reportedSaveError_.clear();
    return lastError_;
}

template <class T>
void PrefsStore::Set(std::string_view key, T v) {
    if (const auto it = entries_.find(key); it != entries_.end())
        it->second = std::move(v);
    else
        entries_.emplace(std::string(key), std::move(v));
}

void PrefsStore::SetInt(std::string_view key, int v) { Set(key, v); }
void PrefsStore::SetFloat(std::string_view key, float v) { Set(key, v); }
void PrefsStore::SetString(std::string_view key, std::string v) { Set(key, std::move(v)); }

int PrefsStore::GetInt(std::string_view key, int def) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return def;
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : def;
}

float PrefsStore::GetFloat(std::string_view key, float def) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return def;
    const float* v = std::get_if<float>(&it->second);
    return v ? *v : def;
}

std::string PrefsStore::GetString(std::string_view key, std::string def) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return def;
    const std::string* v = std::get_if<std::string>(&it->second);
    return v ? *v : def;
}

bool PrefsStore::HasKey(std::string_view key) const { return entries_.find(key) != entries_.end(); }

PrefType PrefsStore::TypeOf(std::string_view key) const {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return PrefType::None;
    switch (it->second.index()) {
        case 0:
            return PrefType::Int;
        case 1:
            return PrefType::Float;
        default:
            return PrefType::String;
    }
}

void PrefsStore::DeleteKey(std::string_view key) {
    if (const auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
}

void PrefsStore::DeleteAll() { entries_.clear(); }

std::vector<std::string> PrefsStore::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) keys.push_back(key);
    return keys;
}

bool PrefsStore::Save() {
    lastError_.clear();
    if (file_.empty()) {
        savedEntries_ = entries_;
        return true;
    }
    const auto fail = [&](const std::string& what) {
        lastError_ =
            "could not save prefs file " + Quoted(file_) + ": " + what + "; the values are kept until a save succeeds";
        // One line per failure, not per save: a store that saves every frame would flood the log.
        if (lastError_ != reportedSaveError_) LogError("{}", lastError_);
        reportedSaveError_ = lastError_;
        return false;
    };
    if (keepFile_) return fail("it could not be read when the store opened it, so it is not written over");

    // Saves go through symbolic links to the file they name.
    fs::path target;
    std::string linkError;
    if (!ResolveLinks(file_, target, linkError)) return fail(linkError);
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular) {
        if (ec) return fail("cannot examine it: " + ec.message());
        return fail(std::string("it is ") + KindOf(status.type()) + ", not a regular file; it is not written over");
    }

    // Bad UTF-8 is replaced rather than failing, so one odd string cannot block every other key.
    std::string text = EntriesToJson(entries_).dump(2, ' ', false, json::error_handler_t::replace);
    text += '\n';

    const fs::path folder = target.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) return fail("cannot create folder " + Quoted(folder) + ": " + ec.message());
    }

    // A fresh temporary file, never one found in its place (a link there would redirect the write).
    const fs::path tmp = TempFile(target);
    if (fs::symlink_status(tmp, ec).type() != fs::file_type::directory) ::unlink(tmp.c_str());
    mode_t mode = 0644;
    if (struct stat st{}; ::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return fail("cannot open " + Quoted(tmp) + ": " + ErrnoText(errno));
    if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail("cannot write " + Quoted(tmp) + ": " + ErrnoText(err));
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail("cannot close " + Quoted(tmp) + ": " + ErrnoText(err));
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return fail("cannot rename " + Quoted(tmp) + " over it: " + ErrnoText(err));
    }

    // The rename is durable only once the folder's entry is on disk.
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return fail("written, but cannot open folder " + Quoted(dir) + " to flush it: " + ErrnoText(errno));
    const bool flushed = ::fsync(dirFd) == 0;
    const int err = errno;
    ::close(dirFd);
    if (!flushed) return fail("written, but flushing folder " + Quoted(dir) + " failed: " + ErrnoText(err));
    reportedSaveError_.clear();
    return true;
}

std::string PrefsStore::DiscardUnsaved() {
    if (file_.empty()) {
        entries_ = savedEntries_;
        return {};
    }
    lastError_ = Load(file_, entries_, keepFile_);
    return lastError_;
}

}  // namespace engine
