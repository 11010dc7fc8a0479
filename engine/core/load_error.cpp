/*
 * Joins the known parts of a place from the file inward, leaving out empty ones after it.
 */
#include "engine/core/load_error.h"

namespace engine {

std::string LoadPlace::Text() const {
    std::string w = file;
    if (!object.empty()) w += ": object \"" + object + "\"";
    if (!component.empty()) w += ", component \"" + component + "\"";
    if (!field.empty()) w += ", field \"" + field + "\"";
    return w;
}

}  // namespace engine
