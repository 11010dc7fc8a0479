/*
 * Decides which text may be opened as a web link, and runs a few small components that stand apart
 * from each other. IsWebLink is the shared gate: CommunityLinks::Read uses it before keeping an
 * invite, and OpenURLButton::OpenURL uses it again before the display service gets the link.
 * Quoted prepares a refused link for the message about it. The components detect a Steam Deck from
 * device strings, average and draw the frame rate, and remove a named object in two timed passes.
 */
#include "settings/display_helpers.h"

#include <algorithm>

#include "engine/core/field_codecs.h"
#include "engine/core/log.h"

namespace settings {

namespace {

// ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return s;
}

constexpr const char* kDebugUpdater = "[Debug Updater]";

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = s[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i]) return false;
    }
    return true;
}

bool IsHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The link as a log line can hold it: quoted, with anything unprintable written as an escape,
// and cut after its first 200 bytes.
std::string Quoted(std::string_view link) {
    constexpr size_t kShown = 200;
    std::string out = "\"";
    for (unsigned char c : link.substr(0, kShown)) {
        // The backslash is escaped too, so an escape written here can't be confused with the same
        // characters in the link.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    // The dots stand outside the closing quote, which shows that they are not part of the link.
    return out + (link.size() > kShown ? "\"..." : "\"");
}

}  // namespace

bool IsWebLink(std::string_view link) {
    for (unsigned char c : link)
        if (c <= 0x20 || c >= 0x7f) return false;  // white space, controls and anything beyond ASCII
    // Length of the matched scheme, where the rest of the link begins.
    size_t at = 0;
    if (StartsWithNoCase(link, "https://"))
        at = 8;
    else if (StartsWithNoCase(link, "http://"))
        at = 7;
    else
        return false;
    const std::string_view rest = link.substr(at);
    // The authority ends at the first slash, question mark or hash: "host:8080/x?y" gives
    // "host:8080". With none of them the search returns npos, which min turns into the whole rest.
    const std::string_view authority = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    // No user part: "https://community.example@elsewhere" would open elsewhere.
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    // A found colon proves the authority is not empty, so front() may be read. A bracketed IPv6
    // address has colons of its own and is split further down. Of several colons the last one
    // counts: "a:b:80" leaves the host "a:b", which IsHostChar then refuses.
    if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos && authority.front() != '[') {
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        host = authority.substr(0, colon);
    }
    if (host.empty()) return false;
    if (host.front() == '[') {  // an IPv6 address, optionally with a port after the bracket
        const size_t close = host.find(']');
        // At least two characters must stand between the brackets; the shortest address, "[::]",
        // has its closing bracket at 3.
        if (close == std::string_view::npos || close < 3) return false;
        const std::string_view tail = host.substr(close + 1);
        if (!tail.empty() && (tail.size() < 2 || tail.front() != ':' ||
                              !std::all_of(tail.begin() + 1, tail.end(), [](char c) { return c >= '0' && c <= '9'; })))
            return false;
        return std::all_of(host.begin() + 1, host.begin() + static_cast<std::ptrdiff_t>(close), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
        });
    }
    // One letter or digit is required, so a host of dots and hyphens alone is refused.
    return std::all_of(host.begin(), host.end(), IsHostChar) &&
           std::any_of(host.begin(), host.end(), [](char c) { return c != '.' && c != '-'; });
}

// Returns a message for the first problem found, or an empty result. `invite` is assigned after
// every check has passed, so refused content leaves the earlier link in place.
std::string CommunityLinks::Read(const engine::Json& content) {
    if (!content.is_object()) return "expected an object of links by name";
    // Runs before the test for a missing key, so a misspelled "invite" is reported under the name
    // it was given.
    for (auto& [k, v] : content.items())
        if (k != "invite") return "key \"" + k + "\": not a community link";
    if (!content.contains("invite")) return "key \"invite\": missing";
    if (!content["invite"].is_string() || content["invite"].get<std::string>().empty())
        return "key \"invite\": expected a non-empty link";
    if (!IsWebLink(content["invite"].get<std::string>()))
        return "key \"invite\": expected an http or https link with a host and no spaces, not " +
               Quoted(content["invite"].get<std::string>());
    invite = content["invite"].get<std::string>();
    return {};
}

// ---------------------------------------------------------------- SteamDeckDetector

void SteamDeckDetector::Start() {
    const engine::DeviceInfo& device = engine::Device(GetWorld());
    const std::string model = Lower(device.model);
    const std::string os = Lower(device.operatingSystem);
    // Either match is enough, and both search inside lower-cased text, so case and surrounding
    // words don't matter.
    isSteamDeck = model.find("jupiter") != std::string::npos || os.find("steam") != std::string::npos;
    if (testSteamDeck) isSteamDeck = true;
    // False is written as well as true, replacing whatever the variable held. Without a machine or
    // a Bool of that name, the result stays in isSteamDeck alone.
    if (targetFSM)
        if (engine::Variable* v = targetFSM->Variables().Find(boolName, engine::VarType::Bool))
            v->Set(engine::Value(isSteamDeck));
    engine::LogInfo("Steam Deck: {}", engine::FormatBool(isSteamDeck));
}

void SteamDeckDetector::Reflect(engine::Reflector<SteamDeckDetector>& r) {
    r.Field("isSteamDeck", &SteamDeckDetector::isSteamDeck)
        .Field("testSteamDeck", &SteamDeckDetector::testSteamDeck)
        .Field("targetFSM", &SteamDeckDetector::targetFSM)
        .Field("boolName", &SteamDeckDetector::boolName);
}

// ---------------------------------------------------------------- FPS1

void FPS1::Start() {
    timeleft = updateInterval;
    textStyle.fontStyle = engine::FontStyle::Bold;
    textStyle.textColor = engine::Color(1, 1, 1, 1);
}

void FPS1::Update() {
    const engine::Time& t = GetWorld().GetTime();
    timeleft -= t.deltaTime;
    // A frame of no scaled time (time scale 0) has no rate: it adds nothing and is not counted.
    if (t.deltaTime > 0.f) {
        // At time scale 0.5 a real frame of 0.02 s has a deltaTime of 0.01 s: 0.5 / 0.01 = 50
        // frames per second.
        accum += t.timeScale / t.deltaTime;  // the real frame rate of this frame
        ++frames;
    }
    if (timeleft <= 0.f) {
        // The mean of the per-frame rates, not frames over time: frames of 0.01 s and 0.03 s at
        // scale 1 give (100 + 33.3) / 2 = 66.7. The zero case arises when updateInterval is not
        // positive and time stands still.
        fps = frames > 0 ? accum / static_cast<float>(frames) : 0.f;
        timeleft = updateInterval;
        accum = 0.f;
        frames = 0;
    }
}

// At most 31 characters are written, which leaves the last byte of the buffer for the terminator.
void FPS1::OnGUI() {
    // Formatted into a buffer of its own: the GUI pass runs every frame.
    auto end = fmt::format_to_n(label_, sizeof(label_) - 1, "{:.2f}FPS", fps).out;
    *end = '\0';
    engine::GUI::Label(GetWorld(), engine::Rect{300, 5, 100, 500},
                       std::string_view(label_, static_cast<size_t>(end - label_)), textStyle);
}

void FPS1::Reflect(engine::Reflector<FPS1>& r) { r.Field("updateInterval", &FPS1::updateInterval); }

// ---------------------------------------------------------------- RemoveRenderDebugUpdater

void RemoveRenderDebugUpdater::Awake() {
    // No check for an earlier one: each load of a scene that holds one adds one more.
    GetWorld().DontDestroyOnLoad(Owner());
    StartRoutine(FirstPass());
}

// The second pass is started only if this one found the object; otherwise the search ends here.
engine::Routine RemoveRenderDebugUpdater::FirstPass() {
    co_await engine::WaitSeconds{delaySeconds};
    engine::SceneObject* updater = GetWorld().Find(kDebugUpdater);
    if (!updater) co_return;
    GetWorld().Destroy(*updater);
    StartRoutine(SecondPass());
}

// Searches by name again, because the object found earlier was destroyed; this catches one that
// exists a second later.
engine::Routine RemoveRenderDebugUpdater::SecondPass() {
    co_await engine::WaitSeconds{1.f};
    if (engine::SceneObject* updater = GetWorld().Find(kDebugUpdater)) GetWorld().Destroy(*updater);
}

void RemoveRenderDebugUpdater::Reflect(engine::Reflector<RemoveRenderDebugUpdater>& r) {
    r.Field("delaySeconds", &RemoveRenderDebugUpdater::delaySeconds);
}

// ---------------------------------------------------------------- OpenURLButton

void OpenURLButton::Start() {
    if (auto* button = Owner().GetComponent<engine::Button>())
        button->onClick.AddListener(*this, [this] { OpenURL(); });
}

// The link is tested at each call, since urlToOpen is a scene field and may differ from the invite
// it starts with. An empty link is refused as well.
void OpenURLButton::OpenURL() {
    if (!IsWebLink(urlToOpen)) {
        engine::LogWarning("{}: OpenURLButton opens only http and https links with a host; not opened: {}",
                           Owner().Path(), Quoted(urlToOpen));
        return;
    }
    engine::Display::Of(GetWorld()).OpenURL(urlToOpen);
}

void OpenURLButton::Reflect(engine::Reflector<OpenURLButton>& r) {
    r.Field("urlToOpen", &OpenURLButton::urlToOpen).Entry("OpenURL", &OpenURLButton::OpenURL);
}

}  // namespace settings
