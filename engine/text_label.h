#pragma once
// A minimal text component: the text that gameplay code sets and that tests and watches read.
// It stands in until the full text model (UI and world text) is in; it draws nothing.
#include <string>
#include <string_view>

#include "engine/scene.h"

namespace engine {

class TextLabel final : public Component {
public:
    std::string text;

    // Reuses the string's storage, so a per-frame write of a short text does not allocate.
    void SetText(std::string_view t) { text.assign(t.data(), t.size()); }
    const std::string& GetText() const { return text; }

    static void Reflect(Reflector<TextLabel>& r);
};

void RegisterTextLabelTypes();

}  // namespace engine
