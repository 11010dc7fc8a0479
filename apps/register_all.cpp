#include "actions/register.h"
#include "ads/register.h"
#include "apps/runner.h"
#include "driving/register.h"
#include "engine/register.h"
#include "input/register.h"
#include "player/register.h"
#include "presentation/register.h"
#include "progress/register.h"
#include "puzzles/register.h"
#include "settings/register.h"

namespace runner {

// The engine first, then each subsystem once. The subsystems' order is the order in which the
// settings folder's files are read (progress's before the settings menu's).
void RegisterAllTypes() {
    engine::RegisterEngineTypes();
    ads::RegisterAdsTypes();
    progress::RegisterProgressTypes();
    actions::RegisterActionTypes();
    player::RegisterPlayerTypes();
    input::RegisterPlayerInputTypes();
    puzzles::RegisterPuzzleTypes();
    driving::RegisterDrivingTypes();
    presentation::RegisterPresentationTypes();
    settings::RegisterSettingsTypes();
}

}  // namespace runner
