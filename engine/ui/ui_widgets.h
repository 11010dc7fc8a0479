#pragma once
// UI widgets with a value: the dropdown, the slider and the toggle, each raising a value-changed
// notification when its value changes. Designers' calls in the scene take the new value when
// they give no "arg" and their entry takes the value's kind; code listeners end with their owner.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/text.h"
#include "engine/ui/ui.h"

namespace engine {

// A notification that passes a value: scene calls first, then code listeners, in order.
template <class T>
class ValueEvent {
public:
    using Fn = std::function<void(T)>;

    SceneEvent calls;           // designers' calls
    std::vector<bool> dynamic;  // per call: it takes the new value

    void AddListener(const Object& owner, Fn fn) { listeners_.push_back({owner.Life(), &owner, std::move(fn)}); }
    void RemoveListeners(const Object& owner) {
        std::erase_if(listeners_, [&](const Listener& l) { return l.key == &owner; });
    }
    void RemoveAllListeners() { listeners_.clear(); }
    size_t ListenerCount() const { return listeners_.size(); }

    void Invoke(T v) const {
        for (size_t i = 0; i < calls.calls.size(); ++i) {
            const auto& c = calls.calls[i];
            if (!c.target || !c.entry) continue;
            c.entry->call(*c.target, i < dynamic.size() && dynamic[i] ? Value(v) : c.arg);
        }
        auto listeners = listeners_;  // a listener may add or remove listeners
        for (const auto& l : listeners) {
            auto life = l.owner.lock();
            if (life && life->alive && l.fn) l.fn(v);
        }
    }

private:
    struct Listener {
        std::weak_ptr<LifeToken> owner;
        const Object* key;
        Fn fn;
    };
    std::vector<Listener> listeners_;
};

FieldError ReadValueEventCalls(const Json& j, ArgKind kind, SceneEvent& calls, std::vector<bool>& dynamic,
                               LoadContext& ctx);

template <class T>
struct FieldCodec<ValueEvent<T>> {
    static FieldError Read(const Json& j, ValueEvent<T>& v, LoadContext& ctx) {
        return ReadValueEventCalls(j, ArgKindOf<T>(), v.calls, v.dynamic, ctx);
    }
    static void Write(const ValueEvent<T>& v, Json& out) { FieldCodec<SceneEvent>::Write(v.calls, out); }
};

// Scene type "Dropdown": a list of text options, one selected. A click opens the list (Show);
// choosing closes it. A single-select list without placeholder: the value stays within the options.
class Dropdown final : public Component, public PointerClickHandler {
public:
    using Requires = std::tuple<RectTransform>;
    bool interactable = true;
    Ref<Text> captionText;  // shows the selected option's text
    ValueEvent<int> onValueChanged;

    const std::vector<std::string>& Options() const { return options_; }
    int OptionCount() const { return static_cast<int>(options_.size()); }
    void ClearOptions();
    void AddOptions(const std::vector<std::string>& texts);

    int Value() const { return value_; }
    // When `index` differs from the value: selects it (kept within the options) and notifies.
    void SetValue(int index);
    void SetValueWithoutNotify(int index);
    // Writes the selected option's text to the caption.
    void RefreshShownValue();

    void Show();
    void Hide();
    bool IsExpanded() const { return expanded_; }

    void OnPointerClick(PointerEventData& e) override;
    static void Reflect(Reflector<Dropdown>& r);

private:
    void Awake() override;
    int Clamped(int index) const;
    std::vector<std::string> options_;
    int value_ = 0;
    bool expanded_ = false;
};

// Scene type "Slider": a value between a minimum and a maximum, optionally whole numbers.
class Slider final : public Component {
public:
    using Requires = std::tuple<RectTransform>;
    bool interactable = true;
    ValueEvent<float> onValueChanged;

    float MinValue() const { return minValue_; }
    float MaxValue() const { return maxValue_; }
    bool WholeNumbers() const { return wholeNumbers_; }
    float Value() const { return value_; }
    float NormalizedValue() const;
    // Each setter keeps the value in range (rounded in whole-number mode) and notifies when the
    // value changes.
    void SetMinValue(float v);
    void SetMaxValue(float v);
    void SetWholeNumbers(bool on);
    void SetValue(float v);
    void SetValueWithoutNotify(float v);

    static void Reflect(Reflector<Slider>& r);

private:
    void Awake() override;
    float Constrained(float v) const;
    void Set(float v, bool notify);
    float minValue_ = 0.f;
    float maxValue_ = 1.f;
    bool wholeNumbers_ = false;
    float value_ = 0.f;
};

// Scene type "Toggle": on or off; a click switches it.
class Toggle final : public Component, public PointerClickHandler {
public:
    using Requires = std::tuple<RectTransform>;
    bool interactable = true;
    ValueEvent<bool> onValueChanged;

    bool IsOn() const { return isOn_; }
    // Notifies only when the state changes.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { isOn_ = on; }

    void OnPointerClick(PointerEventData& e) override;
    static void Reflect(Reflector<Toggle>& r);

private:
    bool isOn_ = false;
};

// Registers `Dropdown`, `Slider` and `Toggle`.
void RegisterUiWidgetTypes();

}  // namespace engine
