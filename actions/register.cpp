/*
 * Binds action classes to the string names under which the engine registry knows them. One call
 * covers the text, localization, array, preference and animator actions directly, and hands the
 * motion and switch groups over to registration functions of their own.
 */
#include "actions/register.h"
#include "actions/animator_actions.h"
#include "actions/data_actions.h"
#include "actions/motion_actions.h"
#include "actions/switch_actions.h"
#include "actions/text_actions.h"
#include "engine/core/registry.h"

namespace actions {

void RegisterActionTypes() {
    // The string is a key of its own, separate from the C++ type: renaming a class leaves the
    // registered name alone, while editing the string changes the name a lookup has to use.
    engine::Register<TextGetWaitTimeByVisibleChars>("TextGetWaitTimeByVisibleChars");
    engine::Register<Localization_GetWaitTimeByVisibleChars>("Localization_GetWaitTimeByVisibleChars");
    engine::Register<Localization_SetLocalizedText>("Localization_SetLocalizedText");
    engine::Register<Localization_SetLanguageByCode>("Localization_SetLanguageByCode");
    engine::Register<Localization_PreloadStringTable>("Localization_PreloadStringTable");
    engine::Register<TextSetWidthByCharacterCount>("TextSetWidthByCharacterCount");
    engine::Register<TextSetWidthFromStringTableEntry>("TextSetWidthFromStringTableEntry");
    engine::Register<ClearUIText>("ClearUIText");
    RegisterMotionActions();
    engine::Register<AddStringToOtherFsmArray>("AddStringToOtherFsmArray");
    engine::Register<CheckStringInOtherFsmArray>("CheckStringInOtherFsmArray");
    engine::Register<DetectFsmArrayChange>("DetectFsmArrayChange");
    engine::Register<ClearAllPreferences>("ClearAllPreferences");
    engine::Register<Animator_Play_Base>("Animator_Play_Base");
    engine::Register<OverrideClipByOriginalName>("OverrideClipByOriginalName");
    engine::Register<SetAnimatorStateSpeed>("SetAnimatorStateSpeed");
    RegisterSwitchActions();
}

}  // namespace actions
