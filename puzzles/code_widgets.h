#pragma once
// Codes and clues in front of the player, answers back to the story: the keypad, the random
// four-digit code on world texts, the math riddle, the tally clue and the chemistry-order quiz.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/renderer.h"
#include "engine/state_machines/state_machine.h"
#include "engine/ui/text.h"

namespace puzzles {

// ---------------------------------------------------------------- the keypad

class Keypad final : public engine::Component {
public:
    std::string correctCode = "2956";
    std::string correctCode2 = "6038";
    int maxLength = 4;  // the entry grows only while shorter than this
    engine::Ref<engine::Text> display;
    bool hideDigits = true;
    std::string hiddenChar = "\u2022";  // one character
    std::string correctMessage = "ACCESS GRANTED";
    std::string wrongMessage = "ACCESS DENIED";
    bool isLocked = false;  // while true every public method does nothing
    engine::SceneEvent onCorrectCode;
    engine::SceneEvent onWrongCode;

    void PressNumber(std::string_view text);
    void Backspace();
    void ClearInput();
    void Enter();

    const std::string& CurrentInput() const { return currentInput; }

    static void Reflect(engine::Reflector<Keypad>& r);

private:
    void UpdateDisplay();

    std::string currentInput;
};

// ---------------------------------------------------------------- the random code

class RandomCodeGenerator final : public engine::Component {
public:
    std::vector<engine::Ref<engine::WorldText>> texts;  // collected at creation
    engine::Ref<engine::WorldText> fullCodeText;
    std::string generatedCode;

    void GenerateCode();

    static void Reflect(engine::Reflector<RandomCodeGenerator>& r);

private:
    void Awake() override;
    void Start() override;
};

// ---------------------------------------------------------------- the math riddle

class MathPuzzleGenerator final : public engine::Component {
public:
    engine::Ref<engine::StateMachine> targetFSM;
    std::string intVariableName = "Code";
    engine::Ref<engine::TextBase> equationText;  // UI or world text

    void GeneratePuzzle();

    static void Reflect(engine::Reflector<MathPuzzleGenerator>& r);
};

// ---------------------------------------------------------------- the tally clue

class PreferenceToOnes final : public engine::Component {
public:
    std::string preferenceKey = "MyValue";
    engine::Ref<engine::TextBase> textMesh;  // UI or world text

    void RefreshText();

    static constexpr int MaxTally = 1000;  // far more than a clue can show

    // "1" n times, a space after every fourth unless it is the last.
    static std::string Tally(int n);

    static void Reflect(engine::Reflector<PreferenceToOnes>& r);

private:
    void Start() override;
};

// ---------------------------------------------------------------- the chemistry-order quiz

class RandomAnswers final : public engine::Component {
public:
    // Indexed by substance number; each is the English name and the entry key in "Menu".
    static constexpr std::array<std::string_view, 5> SubstanceKeys = {"", "Corrosive Agent", "Toxic Compound",
                                                                      "Chemical Solvent", "Activator"};
    static constexpr std::string_view TableName = "Menu";
    static constexpr glm::vec3 SmallScale{0.3f, 0.3f, 0.3f};
    static constexpr glm::vec3 NormalScale{0.5f, 0.5f, 0.5f};

    std::vector<engine::Ref<engine::Sprite>> orderSprites = std::vector<engine::Ref<engine::Sprite>>(4);
    int answer1 = 0;
    int answer2 = 0;
    int answer3 = 0;
    int answer4 = 0;
    std::string answer1Name;
    std::string answer2Name;
    std::string answer3Name;
    std::string answer4Name;
    engine::Ref<engine::SpriteRenderer> answer1SpriteA, answer1SpriteB;
    engine::Ref<engine::SpriteRenderer> answer2SpriteA, answer2SpriteB;
    engine::Ref<engine::SpriteRenderer> answer3SpriteA, answer3SpriteB;
    engine::Ref<engine::SpriteRenderer> answer4SpriteA, answer4SpriteB;

    static void Reflect(engine::Reflector<RandomAnswers>& r);

private:
    void Start() override;
    engine::Routine RandomizeAndSend();
    std::string LocalizedName(std::string_view key);
};

}  // namespace puzzles
