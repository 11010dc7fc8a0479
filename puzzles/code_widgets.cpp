/*
 * Drives number puzzles: a keypad, a random four-digit code, an arithmetic riddle, a tally of ones
 * and an ordering quiz. The components do not call one another; they work from key presses, the
 * world's random generator, the preference store or a state machine's variable. Keypad gathers
 * characters in currentInput until Enter compares and clears it. RandomAnswers runs as a routine
 * across frames: it shuffles, fills its fields, sets the clue sprites and, a second later, hands
 * the numbers to a state machine.
 */
#include "puzzles/code_widgets.h"

#include <optional>
#include <utility>

#include "engine/core/log.h"
#include "engine/ui/localization.h"

namespace puzzles {

namespace {

// UTF-8 continuation bytes belong to the character before them.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void PopLastCharacter(std::string& s) {
    // Steps back over continuation bytes, then drops the lead byte as well: "1é" is 31 C3 A9, end
    // goes from 3 to 2, and the resize to 1 leaves "1". Cutting a single byte would leave broken
    // UTF-8.
    size_t end = s.size();
    while (end > 0 && IsContinuation(s[end - 1])) --end;
    s.resize(end > 0 ? end - 1 : 0);
}

}  // namespace

// ================================================================ the keypad

void Keypad::PressNumber(std::string_view text) {
    if (isLocked) return;
    // The length is tested before appending, so a long argument can carry the entry past maxLength.
    if (engine::CodePointCount(currentInput) < maxLength) {
        currentInput.append(text);
        UpdateDisplay();
    }
}

void Keypad::Backspace() {
    if (isLocked) return;
    // Returns before the refresh, so a message left by Enter stays; ClearInput does refresh and
    // removes it.
    if (currentInput.empty()) return;
    PopLastCharacter(currentInput);
    UpdateDisplay();
}

void Keypad::ClearInput() {
    if (isLocked) return;
    currentInput.clear();
    UpdateDisplay();
}

void Keypad::Enter() {
    if (isLocked) return;
    // Compared as whole text, not as numbers, so "042" does not match "42". Enter does not set
    // isLocked; locking after a right code is up to a listener.
    if (currentInput == correctCode || currentInput == correctCode2) {
        // The message goes up before the event, so a listener writing to the same display has the
        // last word.
        if (display) display->SetText(correctMessage);
        onCorrectCode.Invoke();
    } else {
        if (display) display->SetText(wrongMessage);
        onWrongCode.Invoke();
    }
    // No refresh: the message stays until the next key.
    currentInput.clear();
}

void Keypad::UpdateDisplay() {
    if (!display) return;
    if (!hideDigits) {
        display->SetText(currentInput);
        return;
    }
    std::string masked;
    // Counted in characters, not bytes, so one mask stands for one typed character; hiddenChar may
    // itself be several bytes long, which the reserve allows for.
    const int n = engine::CodePointCount(currentInput);
    masked.reserve(static_cast<size_t>(n) * hiddenChar.size());
    for (int i = 0; i < n; ++i) masked += hiddenChar;
    display->SetText(masked);
}

void Keypad::Reflect(engine::Reflector<Keypad>& r) {
    r.Field("correctCode", &Keypad::correctCode)
        .Field("correctCode2", &Keypad::correctCode2)
        .Field("maxLength", &Keypad::maxLength)
        .Field("display", &Keypad::display)
        .Field("hideDigits", &Keypad::hideDigits)
        .Field("hiddenChar", &Keypad::hiddenChar)
        .Field("correctMessage", &Keypad::correctMessage)
        .Field("wrongMessage", &Keypad::wrongMessage)
        .Field("isLocked", &Keypad::isLocked)
        .Field("onCorrectCode", &Keypad::onCorrectCode)
        .Field("onWrongCode", &Keypad::onWrongCode)
        .Entry("PressNumber", &Keypad::PressNumber)
        .Entry("Backspace", &Keypad::Backspace)
        .Entry("ClearInput", &Keypad::ClearInput)
        .Entry("Enter", &Keypad::Enter);
}

// ================================================================ the random code

void RandomCodeGenerator::Awake() {
    // Whatever the designer listed gives way to the texts of this object and its descendants.
    std::vector<engine::WorldText*> found;
    // Collected in Awake, ahead of the Start that writes the digits; the order found decides which
    // text gets which digit.
    Owner().GetComponentsInChildren<engine::WorldText>(found, true);
    texts.assign(found.begin(), found.end());
}

void RandomCodeGenerator::Start() { GenerateCode(); }

void RandomCodeGenerator::GenerateCode() {
    // The range 1000 to 9998 gives four digits with no leading zero to lose in to_string.
    const int code = GetWorld().GetRandom().Range(1000, 9999);  // 9999 is excluded
    generatedCode = std::to_string(code);
    // Entry i shows digit i: 4071 puts "4", "0", "7" and "1" on the first four. An unset entry is
    // skipped and its digit is not moved on to the next text.
    for (size_t i = 0; i < texts.size() && i < 4 && i < generatedCode.size(); ++i)
        if (texts[i]) texts[i]->SetText(generatedCode.substr(i, 1));
    // Last, so that it shows the whole code even when it is one of the digit texts.
    if (fullCodeText) fullCodeText->SetText(generatedCode);
}

void RandomCodeGenerator::Reflect(engine::Reflector<RandomCodeGenerator>& r) {
    r.Field("texts", &RandomCodeGenerator::texts)
        .Field("fullCodeText", &RandomCodeGenerator::fullCodeText)
        .Field("generatedCode", &RandomCodeGenerator::generatedCode)
        .Entry("GenerateCode", &RandomCodeGenerator::GenerateCode);
}

// ================================================================ the math riddle

void MathPuzzleGenerator::GeneratePuzzle() {
    if (!targetFSM || !equationText) return;
    const engine::Variable* variable = targetFSM->Variables().Find(intVariableName, engine::VarType::Int);
    if (!variable) return;
    const int target = variable->As<int>();

    // Targets outside 0 to 10 get no riddle, just the number: 12 shows "12=".
    if (target < 0 || target > 10) {
        equationText->SetText(std::to_string(target) + "=");
        return;
    }
    engine::Random& random = GetWorld().GetRandom();
    // Draws at random until a result hits the target. For target 5, a=7, b=4, c=2 with minus then
    // plus gives 3, then 5, and shows "7 - 4 + 2=". The cap bounds the work of an unlucky run,
    // which ends in the fixed equation below.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int a = random.Range(0, 11);
        const int b = random.Range(0, 11);
        const int c = random.Range(0, 11);
        const bool plus1 = random.Value() < 0.5f;
        const bool plus2 = random.Value() < 0.5f;
        const int partial = plus1 ? a + b : a - b;
        // Keeps the step in between at zero or above, so the solver meets no negative number.
        if (partial < 0) continue;
        const int result = plus2 ? partial + c : partial - c;
        if (result < 0 || result != target) continue;
        equationText->SetText(std::to_string(a) + (plus1 ? " + " : " - ") + std::to_string(b) +
                              (plus2 ? " + " : " - ") + std::to_string(c) + "=");
        return;
    }
    equationText->SetText(std::to_string(target) + " + 0 + 0=");
}

void MathPuzzleGenerator::Reflect(engine::Reflector<MathPuzzleGenerator>& r) {
    r.Field("targetFSM", &MathPuzzleGenerator::targetFSM)
        .Field("intVariableName", &MathPuzzleGenerator::intVariableName)
        .Field("equationText", &MathPuzzleGenerator::equationText)
        .Entry("GeneratePuzzle", &MathPuzzleGenerator::GeneratePuzzle);
}

// ================================================================ the tally clue

void PreferenceToOnes::Start() { Invoke("RefreshText", 0.5f); }

// Groups by four with no space at the end: 6 gives "1111 11", 4 gives "1111". Zero or a negative
// count gives an empty text.
std::string PreferenceToOnes::Tally(int n) {
    std::string out;
    for (int i = 1; i <= n; ++i) {
        out += '1';
        if (i % 4 == 0 && i != n) out += ' ';
    }
    return out;
}

// Start asks for this method by the string "RefreshText", so a rename must change both.
void PreferenceToOnes::RefreshText() {
    if (!textMesh) return;
    int n = GetWorld().Prefs().GetInt(preferenceKey, 0);
    // The store is outside input: a huge count would build a text of gigabytes.
    if (n > MaxTally) {
        engine::LogWarning("PreferenceToOnes on \"{}\": \"{}\" holds {}; the tally shows the first {}", Owner().Path(),
                           preferenceKey, n, MaxTally);
        n = MaxTally;
    }
    textMesh->SetText(Tally(n));
}

void PreferenceToOnes::Reflect(engine::Reflector<PreferenceToOnes>& r) {
    r.Field("preferenceKey", &PreferenceToOnes::preferenceKey)
        .Field("textMesh", &PreferenceToOnes::textMesh)
        .Entry("RefreshText", &PreferenceToOnes::RefreshText);
}

// ================================================================ the chemistry-order quiz

void RandomAnswers::Start() { StartRoutine(RandomizeAndSend()); }

std::string RandomAnswers::LocalizedName(std::string_view key) {
    engine::StringOperation op = GetWorld().Module<engine::Localization>().GetLocalizedStringAsync(TableName, key);
    // Only a request that has completed at once with an entry counts; the quiz does not wait for
    // a table. Otherwise (still pending, or done but empty, as without any localisation) the
    // English key stands in.
    std::optional<std::string> name = op.IsDone() ? op.Result() : std::nullopt;
    // The text was copied into name above, so the operation can be released before either return.
    op.Release();
    if (name && !name->empty()) return std::move(*name);
    engine::LogWarning("Localization not found for key: {}", key);
    return std::string(key);
}

engine::Routine RandomAnswers::RandomizeAndSend() {
    engine::Localization& localization = GetWorld().Module<engine::Localization>();
    // Names requested before the localisation is ready could fall back to the keys, since
    // LocalizedName does not wait.
    co_await engine::WaitUntil{[&localization] { return localization.IsInitialized(); }};

    engine::Random& random = GetWorld().GetRandom();
    std::array<int, 4> L = {1, 2, 3, 4};
    // Fisher-Yates shuffle: a slot swaps with itself or a lower one. Draws of 0, 2, 0 turn 1 2 3 4
    // into 4 2 3 1, leave it so, then give 2 4 3 1.
    for (int i = 3; i >= 1; --i) {
        const int j = random.Range(0, i + 1);
        std::swap(L[static_cast<size_t>(i)], L[static_cast<size_t>(j)]);
    }

    answer1 = L[0];
    answer2 = L[1];
    answer3 = L[2];
    answer4 = L[3];
    std::array<std::string*, 4> names = {&answer1Name, &answer2Name, &answer3Name, &answer4Name};
    // L[p] is the substance at position p. Numbers run from 1 to 4, so entry 0 of SubstanceKeys is
    // not read here.
    for (size_t p = 0; p < 4; ++p) *names[p] = LocalizedName(SubstanceKeys[static_cast<size_t>(L[p])]);

    // Per substance number: its order sprite and its position index.
    std::array<engine::Ref<engine::Sprite>, 5> spriteOf;
    // Inverts L: for 3 1 4 2, substance 3 has position 0 and gets orderSprites[0], substance 1 has
    // position 1, and so on. A short orderSprites leaves the remaining substances without a
    // sprite.
    std::array<int, 5> orderOf{};
    for (size_t p = 0; p < 4; ++p) {
        const auto s = static_cast<size_t>(L[p]);
        if (p < orderSprites.size()) spriteOf[s] = orderSprites[p];
        orderOf[s] = static_cast<int>(p);
    }

    struct Place {
        engine::Ref<engine::SpriteRenderer>* renderer;
        const char* field;
    };
    // Entry 0 is a placeholder with null pointers, so substance numbers index directly; the loop
    // must start at 1.
    const std::array<std::pair<Place, Place>, 5> places = {
        std::pair{Place{nullptr, ""}, Place{nullptr, ""}},
        std::pair{Place{&answer1SpriteA, "answer1SpriteA"}, Place{&answer1SpriteB, "answer1SpriteB"}},
        std::pair{Place{&answer2SpriteA, "answer2SpriteA"}, Place{&answer2SpriteB, "answer2SpriteB"}},
        std::pair{Place{&answer3SpriteA, "answer3SpriteA"}, Place{&answer3SpriteB, "answer3SpriteB"}},
        std::pair{Place{&answer4SpriteA, "answer4SpriteA"}, Place{&answer4SpriteB, "answer4SpriteB"}}};
    for (size_t s = 1; s <= 4; ++s) {
        const int r = random.Range(0, 2);
        engine::Ref<engine::SpriteRenderer>& A = *places[s].first.renderer;
        engine::Ref<engine::SpriteRenderer>& B = *places[s].second.renderer;
        for (const Place& place : {places[s].first, places[s].second})
            if (!*place.renderer)
                engine::LogWarning("RandomAnswers on \"{}\": {} is not set", Owner().Path(), place.field);
        // With one renderer of the pair unset the clue shows on the other, whatever the draw.
        const bool showA = A && (r == 0 || !B);
        // One of the pair is shown and the other hidden. If both are unset, shown refers to the
        // empty B and the substance gets no clue.
        if (A) A->Owner().SetActive(showA);
        if (B) B->Owner().SetActive(!showA);
        engine::Ref<engine::SpriteRenderer>& shown = showA ? A : B;
        if (!shown) continue;
        // The renderer belongs to the substance, the sprite to its position: that link is the clue
        // to the order.
        shown->sprite = spriteOf[s];
        // Positions 2 and 4 show smaller.
        shown->GetTransform().SetLocalScale(orderOf[s] == 1 || orderOf[s] == 3 ? SmallScale : NormalScale);
    }

    co_await engine::WaitSeconds{1.f};

    if (engine::StateMachine* fsm = Owner().GetComponent<engine::StateMachine>()) {
        static constexpr std::array<std::string_view, 4> variables = {"ANSWER1", "ANSWER2", "ANSWER3", "ANSWER4"};
        // Hands over the numbers in position order: 3 1 4 2 sets ANSWER1 to 3 and ANSWER4 to 2. A
        // missing variable is reported and the others are still set.
        for (size_t p = 0; p < 4; ++p) {
            if (engine::Variable* v = fsm->Variables().Find(variables[p], engine::VarType::Int))
                v->Set(L[p]);
            else
                engine::LogWarning("RandomAnswers on \"{}\": the state machine has no int variable \"{}\"",
                                   Owner().Path(), variables[p]);
        }
    } else {
        engine::LogWarning("RandomAnswers on \"{}\": no state machine on the object; the answers are not handed over",
                           Owner().Path());
    }

    engine::LogInfo("ANSWER1={} ({}) ANSWER2={} ({}) ANSWER3={} ({}) ANSWER4={} ({})", L[0], answer1Name, L[1],
                    answer2Name, L[2], answer3Name, L[3], answer4Name);
}

void RandomAnswers::Reflect(engine::Reflector<RandomAnswers>& r) {
    r.Field("orderSprites", &RandomAnswers::orderSprites)
        .Field("answer1", &RandomAnswers::answer1)
        .Field("answer2", &RandomAnswers::answer2)
        .Field("answer3", &RandomAnswers::answer3)
        .Field("answer4", &RandomAnswers::answer4)
        .Field("answer1Name", &RandomAnswers::answer1Name)
        .Field("answer2Name", &RandomAnswers::answer2Name)
        .Field("answer3Name", &RandomAnswers::answer3Name)
        .Field("answer4Name", &RandomAnswers::answer4Name)
        .Field("answer1SpriteA", &RandomAnswers::answer1SpriteA)
        .Field("answer1SpriteB", &RandomAnswers::answer1SpriteB)
        .Field("answer2SpriteA", &RandomAnswers::answer2SpriteA)
        .Field("answer2SpriteB", &RandomAnswers::answer2SpriteB)
        .Field("answer3SpriteA", &RandomAnswers::answer3SpriteA)
        .Field("answer3SpriteB", &RandomAnswers::answer3SpriteB)
        .Field("answer4SpriteA", &RandomAnswers::answer4SpriteA)
        .Field("answer4SpriteB", &RandomAnswers::answer4SpriteB);
}

}  // namespace puzzles
