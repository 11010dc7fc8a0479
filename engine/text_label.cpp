/*
 * Registers the text component under its name and exposes its one field.
 */
#include "engine/text_label.h"

#include "engine/registry.h"

namespace engine {

void TextLabel::Reflect(Reflector<TextLabel>& r) { r.Field("text", &TextLabel::text); }

void RegisterTextLabelTypes() { Register<TextLabel>("TextLabel"); }

}  // namespace engine
