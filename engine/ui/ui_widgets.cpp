/*
 * Implements three widgets that hold a value, and the scene reader for the calls those widgets
 * raise. Changes funnel through each widget's setters, which bring the dropdown and slider values
 * into range, store the result and only then invoke onValueChanged, so listeners already see the
 * new state. Reflection binds the private members directly, bypassing the setters, so Awake
 * constrains values that the scene supplied.
 */
#include "engine/ui/ui_widgets.h"

#include <algorithm>

#include "engine/core/field_codecs.h"
#include "engine/core/registry.h"

namespace engine {

// Builds both lists in locals and moves them out only after every call has been read, so a failing
// call leaves the caller's event untouched. The lists stay parallel: dynamic[i] tells whether
// calls[i] receives the new value when the event is invoked.
FieldError ReadValueEventCalls(const Json& j, ArgKind kind, SceneEvent& calls, std::vector<bool>& dynamic,
                               LoadContext& ctx) {
    if (!j.is_array()) return ExpectedType("a list of calls", j);
    SceneEvent out;
    std::vector<bool> dyn;
    for (size_t i = 0; i < j.size(); ++i) {
        // A call without "arg" to an entry of the value's kind takes the new value; it is read
        // with a stand-in argument of that kind so that the usual checks apply.
        Json one = j[i];
        bool takesValue = false;
        // An explicit "arg" skips this lookup, so that call keeps its fixed argument even when its
        // entry takes the value's kind.
        if (one.is_object() && !one.contains("arg") && one.contains("component") && one["component"].is_string() &&
            one.contains("entry") && one["entry"].is_string()) {
            if (const TypeInfo* t = Types().Find(one["component"].get<std::string>()))
                if (const EntryInfo* e = t->FindEntry(one["entry"].get<std::string>()); e && e->arg == kind) {
                    takesValue = true;
                    if (kind == ArgKind::Bool)
                        one["arg"] = false;
                    else if (kind == ArgKind::Int)
                        one["arg"] = 0;
                    else
                        one["arg"] = 0.0;
                }
        }
        SceneEvent single;
        // Calls are read one at a time, so every error names position 0; a failure in the third
        // call is changed from "call 0: " to "call 2: ", the prefix being 8 characters long.
        if (auto err = FieldCodec<SceneEvent>::Read(Json::array({one}), single, ctx); !err.empty()) {
            // Name the call by its place in this list, not in the one-element list.
            if (err.rfind("call 0: ", 0) == 0) err = "call " + std::to_string(i) + ": " + err.substr(8);
            return err;
        }
        out.calls.push_back(std::move(single.calls.front()));
        dyn.push_back(takesValue);
    }
    calls.calls = std::move(out.calls);
    dynamic = std::move(dyn);
    return {};
}

// ================================================================ Dropdown

void Dropdown::Awake() { value_ = options_.empty() ? 0 : Clamped(value_); }

// The inner max keeps the upper bound from becoming -1 on an empty list, which std::clamp does not
// allow. With three options 7 gives 2 and -4 gives 0.
int Dropdown::Clamped(int index) const { return std::clamp(index, 0, std::max(0, OptionCount() - 1)); }

void Dropdown::ClearOptions() {
    options_.clear();
    value_ = 0;
}

// Appends without touching the value or the caption; call RefreshShownValue afterwards to show the
// selected text.
void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    options_.insert(options_.end(), texts.begin(), texts.end());
}

void Dropdown::SetValue(int index) {
    // Compares the index as given, before clamping: with three options and value 2, passing 5
    // still notifies, with 2.
    if (index == value_ || options_.empty()) return;
    value_ = Clamped(index);
    RefreshShownValue();
    onValueChanged.Invoke(value_);
}

void Dropdown::SetValueWithoutNotify(int index) {
    if (options_.empty()) return;
    value_ = Clamped(index);
    RefreshShownValue();
}

void Dropdown::RefreshShownValue() {
    if (!captionText) return;
    if (options_.empty())
        captionText->text.clear();
    else
        captionText->SetText(options_[static_cast<size_t>(value_)]);
}

// Only opening is conditional. Hide always works, so a click can still close a list whose
// interactable flag was cleared while it was open.
void Dropdown::Show() {
    if (IsActiveAndEnabled() && interactable) expanded_ = true;
}

void Dropdown::Hide() { expanded_ = false; }

void Dropdown::OnPointerClick(PointerEventData&) {
    if (expanded_)
        Hide();
    else
        Show();
}

void Dropdown::Reflect(Reflector<Dropdown>& r) {
    r.Field("interactable", &Dropdown::interactable)
        .Field("captionText", &Dropdown::captionText)
        .Field("options", &Dropdown::options_)
        .Field("value", &Dropdown::value_)
        .Field("onValueChanged", &Dropdown::onValueChanged)
        .Entry("SetValue", &Dropdown::SetValue)
        .Entry("Show", &Dropdown::Show)
        .Entry("Hide", &Dropdown::Hide)
        .Entry("RefreshShownValue", &Dropdown::RefreshShownValue);
}

// ================================================================ Slider

void Slider::Awake() { value_ = Constrained(value_); }

float Slider::Constrained(float v) const {
    // The minimum is tested first, so a minimum above the maximum wins (std::clamp would not allow it).
    if (v < minValue_)
        v = minValue_;
    else if (v > maxValue_)
        v = maxValue_;
    // Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
    if (wholeNumbers_) v = RoundHalfEven(v);
    return v;
}

float Slider::NormalizedValue() const {
    // Nearly equal bounds would make the division below meaningless, so they report 0.
    if (Approximately(minValue_, maxValue_)) return 0.f;
    return std::clamp((value_ - minValue_) / (maxValue_ - minValue_), 0.f, 1.f);
}

// Compares after constraining, so pushing past a limit stays silent: at value 1 in the range 0 to
// 1, setting 3 yields 1 again and nobody is notified.
void Slider::Set(float v, bool notify) {
    const float next = Constrained(v);
    if (next == value_) return;
    value_ = next;
    if (notify) onValueChanged.Invoke(value_);
}

void Slider::SetMinValue(float v) {
    if (v == minValue_) return;
    minValue_ = v;
    // Fits the current value to the new bound: raising the minimum to 0.5 moves 0.2 to 0.5 and
    // notifies, while 0.7 stays put silently.
    Set(value_, true);
}

void Slider::SetMaxValue(float v) {
    if (v == maxValue_) return;
    maxValue_ = v;
    Set(value_, true);
}

void Slider::SetWholeNumbers(bool on) {
    if (on == wholeNumbers_) return;
    wholeNumbers_ = on;
    Set(value_, true);
}

void Slider::SetValue(float v) { Set(v, true); }
void Slider::SetValueWithoutNotify(float v) { Set(v, false); }

void Slider::Reflect(Reflector<Slider>& r) {
    r.Field("interactable", &Slider::interactable)
        .Field("minValue", &Slider::minValue_)
        .Field("maxValue", &Slider::maxValue_)
        .Field("wholeNumbers", &Slider::wholeNumbers_)
        .Field("value", &Slider::value_)
        .Field("onValueChanged", &Slider::onValueChanged)
        .Entry("SetValue", &Slider::SetValue);
}

// ================================================================ Toggle

void Toggle::SetIsOn(bool on) {
    // Also ends the recursion when a listener sets the same state again.
    if (on == isOn_) return;
    isOn_ = on;
    onValueChanged.Invoke(isOn_);
}

void Toggle::OnPointerClick(PointerEventData&) {
    // The flag gates clicks only; SetIsOn from code or a scene call still switches the toggle.
    if (interactable) SetIsOn(!isOn_);
}

void Toggle::Reflect(Reflector<Toggle>& r) {
    r.Field("interactable", &Toggle::interactable)
        .Field("isOn", &Toggle::isOn_)
        .Field("onValueChanged", &Toggle::onValueChanged)
        .Entry("SetIsOn", &Toggle::SetIsOn);
}

void RegisterUiWidgetTypes() {
    Register<Dropdown>("Dropdown");
    Register<Slider>("Slider");
    Register<Toggle>("Toggle");
}

}  // namespace engine
