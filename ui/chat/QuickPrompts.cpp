/*
 * Supplies the fixed table of categories and prompts for the quick menu. Callers address it by
 * position, first the category and then the prompt within it, so the order of the entries decides
 * what an index selects. Labels and sent texts are separate strings: the button "Haiku" sends
 * "Write me a haiku about coding."
 */
#include "QuickPrompts.h"

namespace bk::chat {

const std::array<PromptCategory, 4> &quickPromptCategories()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls build nothing. The array sizes are part of the types: a fifth category
    // needs the size changed in the declaration too, and a fifth prompt needs a larger array in
    // PromptCategory. Too many entries fail to compile, while too few compile and leave empty
    // strings behind.
    static const std::array<PromptCategory, 4> categories{{
        {QStringLiteral("Fun"),
         QStringLiteral("🎮"),
         {{
             {QStringLiteral("Tell me a joke"), QStringLiteral("Tell me a funny joke!")},
             {QStringLiteral("Random fun fact"),
              QStringLiteral("Tell me a random fun fact I probably don't know.")},
             {QStringLiteral("Would you rather"),
              QStringLiteral("Give me a fun 'would you rather' question!")},
             {QStringLiteral("Story time"), QStringLiteral("Tell me a short creative story in 3 sentences.")},
         }}},
        {QStringLiteral("Productivity"),
         QStringLiteral("🚀"),
         {{
             {QStringLiteral("Motivate me"),
              QStringLiteral("Give me a short motivational boost to keep working!")},
             {QStringLiteral("Break reminder"),
              QStringLiteral("Remind me to take a break and suggest a quick stretch.")},
             {QStringLiteral("Focus tips"),
              QStringLiteral("Give me a quick tip to improve my focus right now.")},
             {QStringLiteral("Daily plan"),
              QStringLiteral("Help me plan out the rest of my day productively.")},
         }}},
        {QStringLiteral("Creative"),
         QStringLiteral("🎨"),
         {{
             {QStringLiteral("Writing prompt"),
              QStringLiteral("Give me an interesting creative writing prompt.")},
             {QStringLiteral("Name generator"),
              QStringLiteral("Generate 5 creative names for a new project.")},
             {QStringLiteral("Brainstorm"), QStringLiteral("Help me brainstorm ideas. Ask me what topic!")},
             {QStringLiteral("Haiku"), QStringLiteral("Write me a haiku about coding.")},
         }}},
        {QStringLiteral("Learning"),
         QStringLiteral("📚"),
         {{
             {QStringLiteral("Explain like I'm 5"),
              QStringLiteral("Pick a complex topic and explain it like I'm 5.")},
             {QStringLiteral("Quick quiz"),
              QStringLiteral("Give me a quick trivia question to test my knowledge!")},
             {QStringLiteral("Vocabulary"), QStringLiteral("Teach me an interesting word I might not know.")},
             {QStringLiteral("Today in history"),
              QStringLiteral("Tell me something interesting that happened on this day in history.")},
         }}},
    }};
    // Returned by reference, so callers share one table instead of copying its strings.
    return categories;
}

} // namespace bk::chat
