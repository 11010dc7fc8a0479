/*
 * Checks five puzzle components in a test world: a keypad, a random code spread over texts, an
 * arithmetic riddle, a count drawn as ones and a quiz about the order of four substances. The
 * fixtures build objects or load a JSON scene and keep raw pointers to its parts; the tests then
 * call the component, step the world and read back texts, counters, machine variables and logs.
 * Random results are pinned by a script of draws, which has to be queued before the component
 * draws. After ResetWorld the earlier pointers are stale, so a loop over rows must load again. Two
 * tests go through the runner and read its output.
 */
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/prefs.h"
#include "engine/render/renderer.h"
#include "engine/ui/localization.h"
#include "engine/ui/text.h"
#include "engine/ui/ui.h"
#include "puzzles/code_widgets.h"
#include "tests/support/scene_run.h"
#include "tests/support/world_fixture.h"

namespace {

using engine::LogLevel;
using puzzles::Keypad;
using puzzles::MathPuzzleGenerator;
using puzzles::PreferenceToOnes;
using puzzles::RandomAnswers;
using puzzles::RandomCodeGenerator;

// The mask the pad shows by default, one per character of the entry. It takes several bytes in
// UTF-8, so expected texts are built with Repeat rather than with a count of one char.
const std::string kBullet = "\u2022";

// Appends s to an empty string n times; zero or a negative n skips the loop and gives "".
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// ================================================================ the keypad

class KeypadTest : public test::WorldTest {
protected:
    // Leaves the codes, the limit and the mask at the component's own defaults, so the tests below
    // depend on them: codes 2956 and 6038, four characters, digits hidden. The listeners only
    // count, which lets a test see both that an event fired and how often.
    void SetUp() override {
        auto& go = Spawn("Keypad");
        pad = &go.AddComponent<Keypad>();
        auto& screen = Spawn("Screen");
        display = &screen.AddComponent<engine::Text>();
        pad->display = display;
        pad->onCorrectCode.AddListener(go, [this] { ++correct; });
        pad->onWrongCode.AddListener(go, [this] { ++wrong; });
    }
    // "1" presses that digit, "+45" presses a two-character text, "<" backspace, "C" clear, "E" enter.
    void Keys(const std::vector<std::string>& keys) {
        // The three command keys are compared first, so a literal "C" or "E" can be typed only as
        // "+C" or "+E". The '+' is cut off and the rest goes to the pad as one press, however long
        // it is.
        for (const auto& k : keys) {
            if (k == "<")
                pad->Backspace();
            else if (k == "C")
                pad->ClearInput();
            else if (k == "E")
                pad->Enter();
            else if (k[0] == '+')
                pad->PressNumber(k.substr(1));
            else
                pad->PressNumber(k);
        }
    }
    Keypad* pad = nullptr;
    engine::Text* display = nullptr;
    // Both counters run on for the whole test; a test that loops over rows has to zero them
    // itself.
    int correct = 0;
    int wrong = 0;
};

// The limit is compared with the length before the press, not after it. With three characters in,
// 3 is below 4, so "+45" is taken whole and the entry grows to five; with four in, "+56" is
// refused whole, not cut to fit.
TEST_F(KeypadTest, TheEntryGrowsWhileShorterThanTheLimitAndShowsMasked) {
    struct Row {
        std::vector<std::string> keys;
        std::string input;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {{"1", "2"}, "12", Repeat(kBullet, 2)},
        {{"1", "2", "3", "4", "5"}, "1234", Repeat(kBullet, 4)},  // a fifth press changes nothing
        {{"1", "2", "3", "+45"}, "12345", Repeat(kBullet, 5)},    // tested before appending
        {{"1", "2", "3", "4", "+56"}, "1234", Repeat(kBullet, 4)},
        {{"1", "2", "<"}, "1", kBullet},
        {{"1", "<", "<"}, "", ""},
        {{"1", "2", "C"}, "", ""},
        {{"1", "C", "7"}, "7", kBullet},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.keys));
        // The rows share one pad, so what the row before typed has to go first.
        pad->ClearInput();
        Keys(row.keys);
        EXPECT_EQ(pad->CurrentInput(), row.input);
        EXPECT_EQ(display->text, row.shown);
    }
}

TEST_F(KeypadTest, DigitsShowAsTheyAreWhenNotHiddenAndTheMaskCharacterIsTheDesigners) {
    // No redraw follows from setting a field; the next key draws the entry with the settings of
    // that moment.
    pad->hideDigits = false;
    Keys({"4", "2"});
    EXPECT_EQ(display->text, "42");
    pad->hideDigits = true;
    pad->hiddenChar = "*";
    // The backspace does two jobs here: it shortens "42" to "4" and makes the pad draw again, now
    // with the new mask, which gives a single "*".
    Keys({"<"});
    EXPECT_EQ(display->text, "*");
}

TEST_F(KeypadTest, EnterAcceptsEitherCodeExactlyThenEmptiesTheEntryButKeepsTheMessage) {
    struct Row {
        std::vector<std::string> keys;
        bool accepted;
    };
    // The split presses "+29" and "+56" join to 2956 and pass, so what counts is the joined text.
    // In the sixth row 295 is still below the limit, takes "67" and becomes 29567, which must not
    // pass for starting almost like a code. The empty entry is refused because neither default
    // code is empty.
    const std::vector<Row> rows = {
        {{"2", "9", "5", "6"}, true},
        {{"6", "0", "3", "8"}, true},
        {{"2", "9", "5"}, false},
        {{"1", "1", "1", "1"}, false},
        {{"+29", "+56"}, true},
        {{"2", "9", "5", "+67"}, false},  // five characters
        {{}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.keys));
        // The entry needs no clearing between rows, since Enter empties it whatever the outcome;
        // the last check of each row holds that up.
        correct = wrong = 0;
        Keys(row.keys);
        pad->Enter();
        EXPECT_EQ(correct, row.accepted ? 1 : 0);
        EXPECT_EQ(wrong, row.accepted ? 0 : 1);
        // The message has to outlive the emptying of the entry: an Enter that redrew the display
        // from the empty entry afterwards would wipe it.
        EXPECT_EQ(display->text, row.accepted ? "ACCESS GRANTED" : "ACCESS DENIED");
        EXPECT_EQ(pad->CurrentInput(), "");
    }
}

TEST_F(KeypadTest, CodesAreCaseSensitiveAndAnEmptyCodeFieldTakesAnEmptyEntry) {
    // The second code keeps its default for the first two entries, so "abc" can match neither and
    // "AbC" can match just this one. Each is typed as a single press of three characters.
    pad->correctCode = "AbC";
    pad->PressNumber("abc");
    pad->Enter();
    EXPECT_EQ(wrong, 1);
    pad->PressNumber("AbC");
    pad->Enter();
    EXPECT_EQ(correct, 1);
    // An empty code is compared like any other, not treated as switched off: Enter with nothing
    // typed now raises the correct event a second time.
    pad->correctCode2 = "";
    Keys({"E"});
    EXPECT_EQ(correct, 2);
}

TEST_F(KeypadTest, AfterARefusalBackspaceLeavesTheMessageAndTheNextKeyReplacesIt) {
    Keys({"1", "E"});
    EXPECT_EQ(display->text, "ACCESS DENIED");
    // The entry is already empty after Enter, and a backspace with nothing to remove must not
    // redraw, or the refusal would vanish. The next digit starts a new entry of one character,
    // shown as one bullet.
    Keys({"<"});
    EXPECT_EQ(display->text, "ACCESS DENIED");
    Keys({"5"});
    EXPECT_EQ(display->text, kBullet);
}

TEST_F(KeypadTest, ALockedPadIgnoresEveryKey) {
    Keys({"1"});
    // The lock comes after one digit so that each kind of key would leave a trace: "2" would
    // lengthen the entry, "<" and "C" would empty it, and "E" would raise an event and write a
    // message.
    pad->isLocked = true;
    Keys({"2", "<", "C", "E"});
    EXPECT_EQ(pad->CurrentInput(), "1");
    EXPECT_EQ(display->text, kBullet);
    // The sum covers both events at once, as neither count can be negative.
    EXPECT_EQ(correct + wrong, 0);
}

TEST_F(KeypadTest, WithoutADisplayTheEventsStillFireAndTheEntryIsStillEmptied) {
    // From here on the fixture's display pointer must not be used, as its object is gone. The pad
    // has to take four digits and an Enter with no text to write to.
    World().Destroy(display->Owner());
    Step();
    Keys({"2", "9", "5", "6", "E"});
    EXPECT_EQ(correct, 1);
    EXPECT_EQ(pad->CurrentInput(), "");
    EXPECT_EQ(CountLogs(LogLevel::Error), 0) << LogText();
}

TEST_F(KeypadTest, ButtonsWiredInTheSceneDriveThePadAndItsEventsCallTheScene) {
    // The scene wires both directions by name: the buttons' onClick lists call PressNumber with
    // "9" and Enter on the pad, and the pad's onCorrectCode calls its own ClearInput. maxLength 2
    // is set to match the two-digit code.
    ASSERT_EQ(LoadScene(R"({
      "objects": [
        { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
          { "name": "Screen", "components": [ { "type": "Text" } ] },
          { "name": "Nine", "components": [ { "type": "Image" }, { "type": "Button", "fields": { "onClick": [
              { "object": "Pad", "component": "Keypad", "entry": "PressNumber", "arg": "9" } ] } } ] },
          { "name": "Ok", "components": [ { "type": "Image" }, { "type": "Button", "fields": { "onClick": [
              { "object": "Pad", "component": "Keypad", "entry": "Enter" } ] } } ] } ] },
        { "name": "Pad", "components": [ { "type": "Keypad", "fields": {
            "correctCode": "99", "correctCode2": "", "maxLength": 2, "display": { "object": "Canvas/Screen" },
            "onCorrectCode": [ { "object": "Pad", "component": "Keypad", "entry": "ClearInput" } ] } } ] } ] })"),
              "");
    Step();
    auto& events = engine::EventSystem::Current(World());
    // Sends a click straight to the object at the path. The result of Find is dereferenced without
    // a check, so the path has to exist in the scene.
    auto click = [&](const char* path) {
        events.Pointer(engine::EventSystem::Phase::Click, *World().Find(path), {960, 540});
    };
    click("Canvas/Nine");
    click("Canvas/Nine");
    // The third nine meets an entry that is already at maxLength 2 and is dropped, which leaves
    // "99", the correct code.
    click("Canvas/Nine");
    auto* padComp = World().Find("Pad")->GetComponent<Keypad>();
    EXPECT_EQ(padComp->CurrentInput(), "99");
    click("Canvas/Ok");
    // The accepted code's event cleared the display after the message was written.
    EXPECT_EQ(World().Find("Canvas/Screen")->GetComponent<engine::Text>()->text, "");
}

// ================================================================ the random code

class RandomCodeTest : public test::WorldTest {
protected:
    // The generator on "Safe" with texts on itself and five descendants, one inactive.
    void Load(const std::string& fields = "") {
        // The fields argument is pasted between the braces of the generator's JSON, so it must be
        // a bare list of members without braces; empty leaves the defaults. "Other" stands outside
        // "Safe" and shows whether the generator reaches beyond its own branch.
        ASSERT_EQ(LoadScene(R"({ "objects": [
          { "name": "Other", "components": [ { "type": "WorldText", "fields": { "text": "x" } } ] },
          { "name": "Safe", "components": [ { "type": "WorldText", "fields": { "text": "a" } },
                                            { "type": "RandomCodeGenerator", "fields": { )" +
                            fields + R"( } } ],
            "children": [
              { "name": "B", "components": [ { "type": "WorldText", "fields": { "text": "b" } } ], "children": [
                { "name": "C", "active": false, "components": [ { "type": "WorldText", "fields": { "text": "c" } } ] } ] },
              { "name": "D", "components": [ { "type": "WorldText", "fields": { "text": "d" } } ] },
              { "name": "E", "components": [ { "type": "WorldText", "fields": { "text": "e" } } ] },
              { "name": "F", "components": [ { "type": "WorldText", "fields": { "text": "f" } } ] } ] } ] })"),
                  "");
    }
    // Looks the object up with FindAny because "Safe/B/C" is inactive. The path and its WorldText
    // must exist, since neither result is checked.
    std::string TextOf(const char* path) { return World().FindAny(path)->GetComponent<engine::WorldText>()->text; }
};

TEST_F(RandomCodeTest, TheCodeGoesOneDigitPerTextInHierarchyOrderAndTheRestKeepTheirText) {
    // Queued before the scene loads, because the generator draws its code when it starts. The code
    // is one draw of 4071, not four draws of one digit.
    World().GetRandom().Script({4071});
    Load(R"("texts": [ { "object": "Other" } ])");  // the designer's list gives way
    Step();
    auto* gen = World().Find("Safe")->GetComponent<RandomCodeGenerator>();
    EXPECT_EQ(gen->generatedCode, "4071");
    // The scene's list held one entry, "Other"; it is replaced by the text on "Safe" and the five
    // below it. The digits 4, 0, 7, 1 then go to Safe, B, C and D, and E and F are left over.
    ASSERT_EQ(gen->texts.size(), 6u);
    EXPECT_EQ(TextOf("Safe"), "4");
    EXPECT_EQ(TextOf("Safe/B"), "0");
    EXPECT_EQ(TextOf("Safe/B/C"), "7");  // inactive, still collected, depth first
    EXPECT_EQ(TextOf("Safe/D"), "1");
    EXPECT_EQ(TextOf("Safe/E"), "e");
    EXPECT_EQ(TextOf("Safe/F"), "f");
    EXPECT_EQ(TextOf("Other"), "x");
}

TEST_F(RandomCodeTest, TheWholeCodeTextIsWrittenLastEvenWhenItIsADigitText) {
    // Two draws: the first is used up at the start, the second by the GenerateCode call below.
    World().GetRandom().Script({1234, 5678});
    Load(R"("fullCodeText": { "object": "Safe" })");
    Step();
    // "Safe" is the first digit text as well as the whole-code text. It would hold "1" if the
    // digits were written last; "1234" shows that the full code overwrites it, while B keeps its
    // digit "2".
    EXPECT_EQ(TextOf("Safe"), "1234");
    EXPECT_EQ(TextOf("Safe/B"), "2");
    World().Find("Safe")->GetComponent<RandomCodeGenerator>()->GenerateCode();
    EXPECT_EQ(TextOf("Safe"), "5678");
    // D is the fourth text in the order Safe, B, C, D, so it takes the last digit of 5678.
    EXPECT_EQ(TextOf("Safe/D"), "8");
}

TEST_F(RandomCodeTest, CodesAreAlwaysFourDigitsAndNever9999) {
    auto& gen = Spawn("Gen").AddComponent<RandomCodeGenerator>();
    Step();
    // Start values outside the range of codes, so that the first draw replaces both.
    int lowest = 10000, highest = 0;
    for (int i = 0; i < 20000; ++i) {
        gen.GenerateCode();
        // Tested before std::stoi and as an ASSERT: a code of another length would make the
        // numbers below meaningless.
        ASSERT_EQ(gen.generatedCode.size(), 4u) << gen.generatedCode;
        const int v = std::stoi(gen.generatedCode);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_GE(lowest, 1000);
    EXPECT_LE(highest, 9998);
    // Codes above 9990 are the eight values 9991 to 9998 out of 8999. If the draws are even, 20000
    // of them miss all eight with a chance of about 2 in 100 million, so a failure here points to
    // the range and not to bad luck.
    EXPECT_GT(highest, 9990);  // the range is covered to its top
}

// ================================================================ the math riddle

class MathRiddleTest : public test::WorldTest {
protected:
    // The machine needs no states, as the riddle reads just a variable from it. The variable is
    // called "Code" to match the riddle's default intVariableName, which is not set here. The
    // board starts with a text no riddle could produce, so that "not written" can be told from
    // "written".
    void SetUp() override {
        auto& story = Spawn("Story");
        fsm = &story.AddComponent<engine::StateMachine>();
        code = &fsm->Variables().Add("Code", engine::VarType::Int, 0);
        auto& board = Spawn("Board");
        text = &board.AddComponent<engine::WorldText>();
        text->text = "unchanged";
        riddle = &Spawn("Riddle").AddComponent<MathPuzzleGenerator>();
        riddle->targetFSM = fsm;
        riddle->equationText = text;
    }
    // The variable has to be set first: the riddle takes its value at the moment of the call.
    void Riddle(int value) {
        code->Set(value);
        riddle->GeneratePuzzle();
    }
    engine::StateMachine* fsm = nullptr;
    engine::Variable* code = nullptr;
    engine::WorldText* text = nullptr;
    MathPuzzleGenerator* riddle = nullptr;
};

TEST_F(MathRiddleTest, ValuesOutsideZeroToTenAreWrittenPlain) {
    // 11 and -1 are the nearest values outside the range on each side; 25 and -3 lie farther out.
    for (int v : {25, -3, 11, -1}) {
        SCOPED_TRACE(v);
        Riddle(v);
        EXPECT_EQ(text->text, std::to_string(v) + "=");
    }
    EXPECT_EQ(World().GetRandom().ScriptedLeft(), 0u);
}

// Each try takes five draws: three numbers, then one fraction per operator, where below 0.5 means
// plus and 0.5 or more means minus. The first row reads 7, 3, 2, 0.7, 0.2, so 7 - 3 is 4 and 4 + 2
// is 6, which fits at once. The values 0.49 and 0.5 in later rows pin the border between the
// operators.
TEST_F(MathRiddleTest, TheFirstTryThatFitsIsWrittenAndTriesThatGoNegativeAreSkipped) {
    struct Row {
        int value;
        std::vector<double> draws;  // a, b, c, u1, u2 per try
        std::string riddle;
    };
    const std::vector<Row> rows = {
        {6, {7, 3, 2, 0.7, 0.2}, "7 - 3 + 2="},
        {10, {10, 0, 0, 0.2, 0.49}, "10 + 0 + 0="},
        // 2 - 5 goes below zero first; 9 - 9 then 0 - 0 fits 0.
        {0, {2, 5, 9, 0.9, 0.1, 9, 9, 0, 0.5, 0.5}, "9 - 9 - 0="},
        // 3 + 1 - 5 ends below zero; 8 + 1 + 1 is 10, not 4; then 4 - 4 + 4 fits.
        {4, {3, 1, 5, 0.1, 0.9, 8, 1, 1, 0.1, 0.1, 4, 4, 4, 0.6, 0.3}, "4 - 4 + 4="},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.riddle);
        World().GetRandom().Script(row.draws);
        Riddle(row.value);
        EXPECT_EQ(text->text, row.riddle);
        // Nothing left over proves two things: a failed try still takes all five of its draws,
        // even if the first operator has already gone below zero, and no further try follows the
        // one that fits.
        EXPECT_EQ(World().GetRandom().ScriptedLeft(), 0u);
    }
}

// Queues 1000 tries of 1 + 1 + 1, which is 3 and not the wanted 6. With fewer tries, draws would
// be left in the script; with more, the generator would go on to unscripted numbers and could find
// a real riddle.
TEST_F(MathRiddleTest, AfterAThousandFailedTriesTheRiddleIsTheValuePlusNoughts) {
    std::vector<double> draws;
    for (int i = 0; i < 1000; ++i) draws.insert(draws.end(), {1, 1, 1, 0.1, 0.1});  // always 3
    World().GetRandom().Script(draws);
    Riddle(6);
    EXPECT_EQ(text->text, "6 + 0 + 0=");
    EXPECT_EQ(World().GetRandom().ScriptedLeft(), 0u);
}

TEST_F(MathRiddleTest, EveryDrawnRiddleAddsUpWithoutGoingNegative) {
    // Covers both ends of the range, 50 riddles for each of the 11 values. The fallback form "v +
    // 0 + 0=" would pass these checks too, so a long run of failed tries cannot upset the test.
    for (int v = 0; v <= 10; ++v) {
        for (int n = 0; n < 50; ++n) {
            SCOPED_TRACE(v);
            Riddle(v);
            std::istringstream in(text->text);
            // The numbers start at -1, outside the accepted range, so a text that does not parse
            // fails the range check.
            int a = -1, b = -1, c = -1;
            char op1 = 0, op2 = 0;
            in >> a >> op1 >> b >> op2 >> c;
            std::string rest;
            in >> rest;
            // Reading c stops at the "=", which follows the last number without a space, so the
            // rest of the text must be exactly that sign.
            ASSERT_EQ(rest, "=") << text->text;
            ASSERT_TRUE(a >= 0 && a <= 10 && b >= 0 && b <= 10 && c >= 0 && c <= 10) << text->text;
            // The sum is worked from left to right, and the value halfway is checked on its own: 2
            // - 5 + 9 is 6 but passes through -3.
            const int p = op1 == '+' ? a + b : a - b;
            ASSERT_GE(p, 0) << text->text;
            ASSERT_EQ(op2 == '+' ? p + c : p - c, v) << text->text;
            // Rebuilding the text from the parsed parts checks the spacing, and that the operators
            // are the characters that were read; the stream skips spaces and would accept other
            // layouts.
            ASSERT_EQ(text->text, std::to_string(a) + " " + op1 + " " + std::to_string(b) + " " + op2 + " " +
                                      std::to_string(c) + "=");
        }
    }
}

TEST_F(MathRiddleTest, WithoutMachineTextOrIntVariableTheTextIsLeftAlone) {
    struct Row {
        const char* name;
        // Spoils one condition for the row; the loop mends the fields again afterwards.
        std::function<void()> breakIt;
    };
    const std::vector<Row> rows = {
        {"no machine", [&] { riddle->targetFSM.reset(); }},
        {"other name", [&] { riddle->intVariableName = "Missing"; }},
        {"not an int",
         [&] {
             riddle->intVariableName = "AsFloat";
             // The name is found this time, but the variable holds a float: the type has to match
             // as well as the name.
             fsm->Variables().Add("AsFloat", engine::VarType::Float, 3.f);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        row.breakIt();
        Riddle(5);
        EXPECT_EQ(text->text, "unchanged");
        // Both fields are put back after every row, whichever one was spoilt, so that the next row
        // fails for its own reason alone.
        riddle->targetFSM = fsm;
        riddle->intVariableName = "Code";
    }
    // The board object still exists and can be read below; only the riddle's reference to it is
    // empty.
    riddle->equationText.reset();
    Riddle(5);  // nothing to write to, and nothing breaks
    EXPECT_EQ(text->text, "unchanged");
}

// ================================================================ the tally clue

TEST(TallyClue, FoursOfOnesWithASpaceBetweenGroups) {
    // A space stands between groups and not after the last: 8 gives two groups and one space, 5
    // gives "1111 1". Zero and negative counts give an empty text.
    const std::vector<std::pair<int, std::string>> rows = {
        {10, "1111 1111 11"}, {8, "1111 1111"}, {3, "111"}, {4, "1111"}, {5, "1111 1"}, {1, "1"}, {0, ""}, {-2, ""},
    };
    for (const auto& [n, tally] : rows) {
        SCOPED_TRACE(n);
        EXPECT_EQ(PreferenceToOnes::Tally(n), tally);
    }
}

// Has a name different from the suite above because GoogleTest does not allow TEST and TEST_F in
// one suite, and the plain Tally rows need no world.
class TallyClueTest : public test::WorldTest {};

TEST_F(TallyClueTest, TheStoredIntShowsHalfASecondAfterStartAndOnlyChangesOnRefresh) {
    World().Prefs().SetInt("Clue", 6);
    ASSERT_EQ(LoadScene(R"({ "objects": [
      { "name": "Canvas", "components": [ { "type": "Canvas" } ], "children": [
        { "name": "Label", "components": [ { "type": "Text", "fields": { "text": "?" } } ] } ] },
      { "name": "Clue", "components": [ { "type": "PreferenceToOnes", "fields": {
          "preferenceKey": "Clue", "textMesh": { "object": "Canvas/Label" } } } ] } ] })"),
              "");
    auto* label = World().Find("Canvas/Label")->GetComponent<engine::Text>();
    // The two checks stand at 0.45 s and 0.55 s, clear of the half second on both sides, so
    // rounding in the summed steps cannot decide the result.
    StepFor(0.45f, 0.05f);
    EXPECT_EQ(label->text, "?");
    StepFor(0.1f, 0.05f);
    EXPECT_EQ(label->text, "1111 11");
    // A whole second passes with the new value stored and the label still shows six ones: the clue
    // does not poll. RefreshText then reads 9 and writes two full groups and a single one.
    World().Prefs().SetInt("Clue", 9);
    StepFor(1.f, 0.05f);
    EXPECT_EQ(label->text, "1111 11");
    World().Find("Clue")->GetComponent<PreferenceToOnes>()->RefreshText();
    EXPECT_EQ(label->text, "1111 1111 1");
}

TEST_F(TallyClueTest, AHugeStoredCountShowsAThousandOnesWithAWarning) {
    // The stored int comes from the preference file: it must not build a text of gigabytes.
    World().Prefs().SetInt("MyValue", std::numeric_limits<int>::max());
    // The preference key is left at the component's default, "MyValue", the name stored above.
    auto& clue = Spawn("Clue").AddComponent<PreferenceToOnes>();
    auto& label = Spawn("Label").AddComponent<engine::WorldText>();
    clue.textMesh = label;
    StepFor(0.6f);
    // 1000 ones are 250 groups with 249 spaces between them, so the text stops at 1249 characters
    // however large the count is.
    EXPECT_EQ(label.text, PreferenceToOnes::Tally(1000));
    EXPECT_EQ(CountLogs(LogLevel::Warning, "the tally shows the first 1000"), 1) << LogText();
    // Exactly 1000 is within the limit. The text is the same as before, so the unchanged number of
    // warnings is what tells the two cases apart.
    World().Prefs().SetInt("MyValue", 1000);
    clue.RefreshText();
    EXPECT_EQ(label.text, PreferenceToOnes::Tally(1000));
    EXPECT_EQ(CountLogs(LogLevel::Warning), 1);
}

TEST_F(TallyClueTest, TheRunnerCapsAHugeCountFromThePreferenceFile) {
    {
        // The value reaches the run through this file alone, in the directory that is handed to
        // RunSceneText below. It is saved and the store goes out of scope before the run begins.
        engine::PrefsStore prefs;
        ASSERT_EQ(prefs.Open(TempDir() / "case-prefs.json"), "");
        prefs.SetInt("MyValue", 2000000000);
        ASSERT_TRUE(prefs.Save());
    }
    const test::SceneRun run = test::RunSceneText(TempDir(), R"({ "objects": [
      { "name": "Label", "components": [ { "type": "WorldText" } ] },
      { "name": "Clue", "components": [ { "type": "PreferenceToOnes", "fields": { "textMesh": { "object": "Label" } } } ] } ] })",
                                                  1.0, "", {"Label.WorldText.text"});
    ASSERT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(Occurrences(run.output, "holds 2000000000; the tally shows the first 1000"), 1) << run.output;
    // The last value reported for the watched field; at() throws if the watch is missing from the
    // result.
    EXPECT_EQ(run.last.at("Label.WorldText.text"), PreferenceToOnes::Tally(1000));
}

TEST_F(TallyClueTest, AMissingKeyShowsNothingAndAMissingTextIsSkipped) {
    auto& clue = Spawn("Clue").AddComponent<PreferenceToOnes>();
    auto& label = Spawn("Label").AddComponent<engine::WorldText>();
    // Some old text has to be there first, or an empty label would not show that the clue wrote
    // anything.
    label.text = "old";
    clue.textMesh = label;
    StepFor(0.6f);
    EXPECT_EQ(label.text, "");  // "MyValue" is not stored
    clue.textMesh.reset();
    // Calls the refresh directly, with a text that was there a moment ago now unset.
    clue.RefreshText();
    EXPECT_EQ(CountLogs(LogLevel::Error), 0) << LogText();
}

// ================================================================ the chemistry-order quiz

class QuizTest : public test::WorldTest {
protected:
    // A "Menu" table in English; the quiz on "Lab" with its machine and its eight places, less
    // the renderer fields named in `unset`. `locFields` null: a scene without localisation.
    void Load(bool withMachine = true, const char* locFields = "",
              const std::string& menu = R"({ "Corrosive Agent": "Едкий агент", "Toxic Compound": "Яд",
            "Chemical Solvent": "Растворитель", "Activator": "Активатор" })",
              const std::set<std::string>& unset = {}) {
        const auto dir = TempDir();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the scene that reads it is loaded.
        std::ofstream(dir / "Menu_en.json") << menu;
        std::string places, fields = R"("orderSprites": [ { "asset": "Order1" }, { "asset": "Order2" },
            { "asset": "Order3" }, { "asset": "Order4" } ])";
        for (int s = 1; s <= 4; ++s) {
            for (const char* ab : {"A", "B"}) {
                const std::string name = "S" + std::to_string(s) + ab;
                // The list of places starts empty and needs a comma from the second entry on; the
                // fields start with orderSprites, so each further field can begin with its comma.
                if (!places.empty()) places += ", ";
                places += R"({ "name": ")" + name + R"(", "components": [ { "type": "SpriteRenderer" } ] })";
                const std::string field = "answer" + std::to_string(s) + "Sprite" + ab;
                // An unset field leaves out just the reference. The place object itself is still
                // in the scene, so a test can look at what happened to it.
                if (!unset.count(field)) fields += R"(, ")" + field + R"(": { "object": "Lab/)" + name + R"(" })";
            }
        }
        // The text ends in a comma because the quiz component follows it in the same list; without
        // a machine both vanish together and the JSON stays valid.
        const std::string machine = withMachine ? R"({ "type": "StateMachine", "fields": {
            "name": "Quiz", "variables": { "ANSWER1": { "type": "int", "value": 0 },
              "ANSWER2": { "type": "int", "value": 0 }, "ANSWER3": { "type": "int", "value": 0 },
              "ANSWER4": { "type": "int", "value": 0 } },
            "start": "Idle", "states": [ { "name": "Idle", "actions": [] } ] } }, )"
                                                : "";
        // locFields is pasted right after the tables entry, so unless it is empty it must begin
        // with a comma. A null pointer leaves out the whole localisation section, which is not the
        // same as an empty string.
        ASSERT_EQ(LoadScene(R"({
          "assets": [ { "name": "Order1", "type": "Sprite" }, { "name": "Order2", "type": "Sprite" },
                      { "name": "Order3", "type": "Sprite" }, { "name": "Order4", "type": "Sprite" } ],
          )" +
                            (locFields ? R"("localization": { "locales": ["en"], "tables": ")" + dir.string() +
                                             R"(" )" + locFields + R"( },)"
                                       : std::string()) +
                            R"(
          "objects": [ { "name": "Lab", "components": [ )" +
                            machine + R"({ "type": "RandomAnswers", "fields": { )" + fields + R"( } } ],
                         "children": [ )" +
                            places + R"( ] } ] })"),
                  "");
        quiz = World().Find("Lab")->GetComponent<RandomAnswers>();
    }
    // The place that is not chosen gets switched off, hence FindAny. The number and letter must
    // name one of the eight places from Load.
    engine::SpriteRenderer* Place(int s, const char* ab) {
        return World().FindAny("Lab/S" + std::to_string(s) + ab)->GetComponent<engine::SpriteRenderer>();
    }
    // Reads the machine's variable, not the quiz's own field: the two differ until the quiz hands
    // its order over. Needs a scene loaded with its machine.
    int Answer(int i) {
        auto* fsm = World().Find("Lab")->GetComponent<engine::StateMachine>();
        return fsm->Variables().Find("ANSWER" + std::to_string(i))->As<int>();
    }
    // Steps the world until the table is there, which also lets the quiz start. A failed ASSERT in
    // a helper like this leaves the helper alone; the calling test goes on.
    void PreloadMenu() {
        auto op = World().Module<engine::Localization>().GetTableAsync("Menu");
        ASSERT_TRUE(StepUntil([&] { return op.IsDone(); }, 1.f));
    }
    RandomAnswers* quiz = nullptr;
};

TEST_F(QuizTest, TheShuffledOrderShowsAtOnceAndReachesTheMachineASecondLater) {
    // Shuffle draws j for i = 3, 2, 1 give [2, 4, 3, 1]; then a place per substance.
    World().GetRandom().Script({0, 2, 0, /* places */ 0, 1, 0, 1});
    Load(true, R"(, "initFrames": 3, "loadFrames": 0)");
    PreloadMenu();  // the quiz waits for initialisation, the table is loaded by then
    // All seven draws are gone by now, so order and places are settled before the machine hears of
    // them.
    EXPECT_EQ(World().GetRandom().ScriptedLeft(), 0u);
    EXPECT_EQ((std::vector<int>{quiz->answer1, quiz->answer2, quiz->answer3, quiz->answer4}),
              (std::vector<int>{2, 4, 3, 1}));
    EXPECT_EQ(quiz->answer1Name, "Яд");
    EXPECT_EQ(quiz->answer4Name, "Едкий агент");

    struct Row {
        int substance;
        const char* shown;
        const char* hidden;
        const char* sprite;
        float scale;
    };
    // The order [2, 4, 3, 1] read backwards: substance 1 stands fourth and so shows Order4,
    // substance 2 stands first and shows Order1. Here the scale 0.3 goes with positions 2 and 4,
    // and 0.5 with positions 1 and 3.
    const std::vector<Row> rows = {
        {1, "A", "B", "Order4", 0.3f},  // position 4
        {2, "B", "A", "Order1", 0.5f},
        {3, "A", "B", "Order3", 0.5f},
        {4, "B", "A", "Order2", 0.3f},  // position 2
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.substance);
        auto* shown = Place(row.substance, row.shown);
        EXPECT_TRUE(shown->Owner().ActiveSelf());
        EXPECT_FALSE(Place(row.substance, row.hidden)->Owner().ActiveSelf());
        ASSERT_TRUE(shown->sprite);
        EXPECT_EQ(shown->sprite->name, row.sprite);
        EXPECT_FLOAT_EQ(shown->GetTransform().LocalScale().x, row.scale);
    }

    // The quiz's own fields are filled at this point while the machine still has its zeros; they
    // are handed over about a second after the start.
    EXPECT_EQ(Answer(1), 0);
    StepFor(0.9f);
    EXPECT_EQ(Answer(1), 0);
    StepFor(0.15f);
    EXPECT_EQ((std::vector<int>{Answer(1), Answer(2), Answer(3), Answer(4)}), (std::vector<int>{2, 4, 3, 1}));
    EXPECT_EQ(CountLogs(LogLevel::Info,
                        "ANSWER1=2 (Яд) ANSWER2=4 (Активатор) ANSWER3=3 (Растворитель) "
                        "ANSWER4=1 (Едкий агент)"),
              1)
        << LogText();
    EXPECT_EQ(CountLogs(LogLevel::Warning), 0) << LogText();
}

TEST_F(QuizTest, ATableNotLoadedYetGivesTheEnglishKeysWithAWarningEach) {
    World().GetRandom().Script({3, 2, 1, 0, 0, 0, 0});  // no swaps: [1, 2, 3, 4]
    // With the default loading times the table is not ready when the quiz asks for the names, and
    // the quiz does not wait for it. Each of the four names is looked up on its own, so there are
    // four warnings.
    Load();
    StepFor(1.2f);
    EXPECT_EQ(quiz->answer1Name, "Corrosive Agent");
    EXPECT_EQ(CountLogs(LogLevel::Warning, "Localization not found for key: "), 4) << LogText();
    EXPECT_EQ(CountLogs(LogLevel::Warning, "Localization not found for key: Activator"), 1);
    EXPECT_EQ(CountLogs(LogLevel::Info,
                        "ANSWER1=1 (Corrosive Agent) ANSWER2=2 (Toxic Compound) "
                        "ANSWER3=3 (Chemical Solvent) ANSWER4=4 (Activator)"),
              1)
        << LogText();
}

TEST_F(QuizTest, ALookupThatFindsNoEntryGivesTheEnglishKeyWithAWarning) {
    // Done at once but empty, from a table without the entry or from a scene without any
    // localisation: the key stands in, as for a lookup still pending.
    struct Row {
        std::string name;
        const char* locFields;
        std::string menu;
        int warnings;
        std::string line;
    };
    // The number of warnings equals the number of names without a usable text: one for a missing
    // or an empty Activator, four if there is no localisation at all. In the last row the menu
    // file is still written, but no scene entry points to it.
    const std::vector<Row> rows = {
        {"an entry missing from a loaded table", R"(, "loadFrames": 0)",
         R"({ "Corrosive Agent": "Едкий агент", "Toxic Compound": "Яд", "Chemical Solvent": "Растворитель" })", 1,
         "ANSWER1=1 (Едкий агент) ANSWER2=2 (Яд) ANSWER3=3 (Растворитель) ANSWER4=4 (Activator)"},
        {"an empty entry", R"(, "loadFrames": 0)",
         R"({ "Corrosive Agent": "Едкий агент", "Toxic Compound": "Яд", "Chemical Solvent": "Растворитель",
              "Activator": "" })",
         1, "ANSWER1=1 (Едкий агент) ANSWER2=2 (Яд) ANSWER3=3 (Растворитель) ANSWER4=4 (Activator)"},
        {"no localisation", nullptr, "{}", 4,
         "ANSWER1=1 (Corrosive Agent) ANSWER2=2 (Toxic Compound) ANSWER3=3 (Chemical Solvent) ANSWER4=4 (Activator)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The reset comes before the script, which belongs to the world it is queued in. It also
        // starts the log counts afresh, as each row expects its own exact numbers.
        ResetWorld();
        World().GetRandom().Script({3, 2, 1, 0, 0, 0, 0});  // no swaps: [1, 2, 3, 4]
        Load(true, row.locFields, row.menu);
        StepFor(1.2f);
        EXPECT_EQ(quiz->answer4Name, "Activator");
        EXPECT_EQ(CountLogs(LogLevel::Warning, "Localization not found for key: "), row.warnings) << LogText();
        EXPECT_EQ(CountLogs(LogLevel::Warning, "Localization not found for key: Activator"), 1) << LogText();
        EXPECT_EQ(CountLogs(LogLevel::Info, row.line), 1) << LogText();
    }
}

TEST_F(QuizTest, AnUnsetRendererIsNamedOnceAndTheClueShowsOnTheOther) {
    struct Row {
        std::string name;
        std::set<std::string> unset;
        double draw;        // the place draw of substance 1: 0 shows A, 1 shows B
        const char* shown;  // the place that shows substance 1's sprite; null: none
    };
    // The first two rows differ in the draw alone and end the same: if the chosen renderer is
    // unset, the clue moves to the other one. With both unset there is nowhere to show it, and the
    // quiz must still carry on.
    const std::vector<Row> rows = {
        {"A unset, the draw picks A", {"answer1SpriteA"}, 0, "B"},
        {"A unset, the draw picks B", {"answer1SpriteA"}, 1, "B"},
        {"B unset, the draw picks B", {"answer1SpriteB"}, 1, "A"},
        {"both unset", {"answer1SpriteA", "answer1SpriteB"}, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetWorld();
        World().GetRandom().Script({3, 2, 1, row.draw, 0, 0, 0});  // [1, 2, 3, 4]
        Load(true, "", R"({ "Corrosive Agent": "Едкий агент", "Toxic Compound": "Яд",
            "Chemical Solvent": "Растворитель", "Activator": "Активатор" })",
             row.unset);
        StepFor(1.2f);
        for (const std::string& field : row.unset)
            EXPECT_EQ(CountLogs(LogLevel::Warning, field + " is not set"), 1) << LogText();
        // Counts the message for any field name; together with the loop above this means that no
        // field besides the unset ones is reported.
        EXPECT_EQ(CountLogs(LogLevel::Warning, " is not set"), static_cast<int>(row.unset.size())) << LogText();
        for (const char* ab : {"A", "B"}) {
            const bool isShown = row.shown && std::string(ab) == row.shown;
            engine::SpriteRenderer* place = Place(1, ab);
            // Being active is not enough: a place whose field is unset is out of the quiz's reach
            // and stays active as loaded, but it has no sprite.
            EXPECT_EQ(place->Owner().ActiveSelf() && place->sprite, isShown) << ab;
        }
        EXPECT_EQ(Answer(1), 1);  // the rest of the quiz goes on
    }
}

TEST_F(QuizTest, EveryRunIsAPermutationWithOnePlaceShownPerSubstance) {
    for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        ResetWorld();
        // No script here; the seed makes each of the eight runs repeatable. Four answers that form
        // the set 1 to 4 can contain no duplicate, and unequal states of A and B mean that exactly
        // one of the pair is on.
        World().GetRandom().Seed(seed);
        Load();
        StepFor(1.2f);
        std::set<int> answers = {Answer(1), Answer(2), Answer(3), Answer(4)};
        EXPECT_EQ(answers, (std::set<int>{1, 2, 3, 4}));
        for (int s = 1; s <= 4; ++s)
            EXPECT_NE(Place(s, "A")->Owner().ActiveSelf(), Place(s, "B")->Owner().ActiveSelf());
    }
}

TEST_F(QuizTest, WithoutAMachineTheOrderStillShowsAndTheMissingMachineIsLogged) {
    Load(false);
    StepFor(1.2f);
    // The quiz's own field is read because there is no machine to ask; its initial value is 0, so
    // any other value shows that the order was drawn.
    EXPECT_NE(quiz->answer1, 0);
    EXPECT_EQ(CountLogs(LogLevel::Warning, "no state machine"), 1) << LogText();
}

TEST_F(QuizTest, TheRunnerShowsTheKeysAndNamesAnUnsetRendererInASceneWithoutLocalisation) {
    std::string places, fields = R"("orderSprites": [ { "asset": "Order1" }, { "asset": "Order2" },
        { "asset": "Order3" }, { "asset": "Order4" } ])";
    for (int n = 1; n <= 4; ++n)
        for (const char* ab : {"A", "B"}) {
            const std::string name = "S" + std::to_string(n) + ab;
            if (!places.empty()) places += ", ";
            places += R"({ "name": ")" + name + R"(", "components": [ { "type": "SpriteRenderer" } ] })";
            // Leaves one of the eight renderers unset. The draws are not scripted, but substance 2
            // has to end up on S2A either way: by its own draw, or because S2B is not available.
            // That is why S2A is the place to watch.
            if (name != "S2B")
                fields +=
                    ", \"answer" + std::to_string(n) + "Sprite" + ab + R"(": { "object": "Lab/)" + name + R"(" })";
        }
    const test::SceneRun run = test::RunSceneText(TempDir(), R"({
      "assets": [ { "name": "Order1", "type": "Sprite" }, { "name": "Order2", "type": "Sprite" },
                  { "name": "Order3", "type": "Sprite" }, { "name": "Order4", "type": "Sprite" } ],
      "objects": [ { "name": "Lab", "components": [ { "type": "StateMachine", "fields": { "name": "Quiz",
          "variables": { "ANSWER1": { "type": "int", "value": 0 }, "ANSWER2": { "type": "int", "value": 0 },
                         "ANSWER3": { "type": "int", "value": 0 }, "ANSWER4": { "type": "int", "value": 0 } },
          "states": [ { "name": "Idle" } ] } },
        { "type": "RandomAnswers", "fields": { )" + fields + R"( } } ],
        "children": [ )" + places + R"( ] } ] })",
                                                  2.0, "", {"Lab/S2A.SpriteRenderer.sprite"});
    ASSERT_EQ(run.status, 0) << run.error;
    for (const char* key : {"Corrosive Agent", "Toxic Compound", "Chemical Solvent", "Activator"})
        EXPECT_EQ(Occurrences(run.output, std::string("warning: Localization not found for key: ") + key + "\n"), 1)
            << run.output;
    EXPECT_EQ(Occurrences(run.output, "warning: RandomAnswers on \"Lab\": answer2SpriteB is not set"), 1) << run.output;
    EXPECT_EQ(Occurrences(run.output, " is not set"), 1) << run.output;
    // The brackets tell the line with the final answers from the warnings, which carry the same
    // names without brackets.
    EXPECT_EQ(Occurrences(run.output, "(Corrosive Agent)"), 1) << run.output;
    EXPECT_EQ(Occurrences(run.output, "(Activator)"), 1) << run.output;
    // A sprite that is set is reported as a JSON object, so this shows that the clue landed on
    // S2A.
    EXPECT_TRUE(run.last.at("Lab/S2A.SpriteRenderer.sprite").is_object())
        << run.last.at("Lab/S2A.SpriteRenderer.sprite");
}

}  // namespace
