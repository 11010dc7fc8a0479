#include "actions/register.h"

#include "actions/text_actions.h"
#include "engine/registry.h"
#include "actions/motion_actions.h"

namespace actions {

void RegisterActionTypes() {
    engine::Register<TextGetWaitTimeByVisibleChars>("TextGetWaitTimeByVisibleChars");
    engine::Register<Localization_GetWaitTimeByVisibleChars>("Localization_GetWaitTimeByVisibleChars");
    engine::Register<Localization_SetLocalizedText>("Localization_SetLocalizedText");
    engine::Register<Localization_SetLanguageByCode>("Localization_SetLanguageByCode");
    engine::Register<Localization_PreloadStringTable>("Localization_PreloadStringTable");
    engine::Register<TextSetWidthByCharacterCount>("TextSetWidthByCharacterCount");
    engine::Register<TextSetWidthFromStringTableEntry>("TextSetWidthFromStringTableEntry");
    engine::Register<ClearUIText>("ClearUIText");
    RegisterMotionActions();
}

}  // namespace actions
