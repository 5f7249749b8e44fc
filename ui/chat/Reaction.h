#pragma once

#include <QString>
#include <array>
#include <optional>

namespace bk {

// An emoji bubble over the pet: what kind of mood it shows, and the emoji itself.
struct Reaction {
    QString type;
    QString emoji;

    friend bool operator==(const Reaction &, const Reaction &) = default;
};

// One mood the detector can find in a reply, with the keywords that suggest it (all lower case).
struct ReactionEntry {
    const char *type;
    const char *emoji;
    const char *const *keywords;
    int keywordCount;
};

// The moods in the order that breaks ties: laughing, excited, sad, thinking.
extern const std::array<ReactionEntry, 4> reactionTable;

// The pet's reaction to its own reply: the mood whose keywords occur most often in the
// lower-cased text (each keyword counted once, also inside longer words; ties go to the earlier
// mood), else "excited" when the text holds at least two "!", else nothing.
std::optional<Reaction> detectReaction(const QString &text);

} // namespace bk
