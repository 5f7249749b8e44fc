/*
 * Scores a text against the keyword list of each mood and turns the best score into a reaction.
 * The lists feed reactionTable, whose order settles ties, and detectReaction falls back to
 * counting exclamation marks when no keyword matches. For example, "Haha, great joke!" scores two
 * for laughing and one for excited, so laughing wins.
 */
#include "Reaction.h"

namespace bk {

namespace {

// The apostrophes are the plain ASCII one: a typographic apostrophe in a reply does not match.
constexpr const char *laughingWords[] = {"haha",  "lol",       "lmao",  "rofl",       "joke",
                                         "funny", "hilarious", "laugh", "\U0001F602", "\U0001F923"};
constexpr const char *excitedWords[] = {
    "great",     "awesome",         "amazing",    "fantastic", "wonderful",
    "excellent", "congratulations", "congrats",   "brilliant", "perfect",
    "love it",   "exciting",        "incredible", "hooray",    "yay"};
constexpr const char *sadWords[] = {"sorry",  "unfortunately", "can't",        "cannot",    "unable",
                                    "sad",    "regret",        "apologize",    "apologies", "bad news",
                                    "afraid", "won't be able", "not possible", "impossible"};
constexpr const char *thinkingWords[] = {
    "hmm",     "actually", "consider", "it depends",           "well",         "on the other hand",
    "however", "perhaps",  "maybe",    "interesting question", "let me think", "that said"};

// Takes the length from the array's type, so the table's counts follow when a list grows or
// shrinks.
template <std::size_t N> constexpr int count(const char *const (&)[N])
{
    return static_cast<int>(N);
}

} // namespace

const std::array<ReactionEntry, 4> reactionTable{{
    {"laughing", "\U0001F602", laughingWords, count(laughingWords)},
    {"excited", "\u2728", excitedWords, count(excitedWords)},
    {"sad", "\U0001F622", sadWords, count(sadWords)},
    {"thinking", "\U0001F914", thinkingWords, count(thinkingWords)},
}};

std::optional<Reaction> detectReaction(const QString &text)
{
    // Keywords must be lower case to match here; one with a capital letter would never be found.
    const QString lower = text.toLower();
    const ReactionEntry *best = nullptr;
    int bestScore = 0;
    for (const auto &entry : reactionTable) {
        int score = 0;
        for (int i = 0; i < entry.keywordCount; ++i) {
            if (lower.contains(QString::fromUtf8(entry.keywords[i])))
                ++score;
        }
        // Strictly greater keeps the earlier mood on a tie and leaves `best` null when every score
        // is zero.
        if (score > bestScore) {
            best = &entry;
            bestScore = score;
        }
    }
    if (best)
        return Reaction{QString::fromUtf8(best->type), QString::fromUtf8(best->emoji)};
    // Reached only without keywords: "Wow! Nice!" gives "excited", "Wow!" gives nothing.
    if (text.count(QLatin1Char('!')) >= 2)
        return Reaction{QStringLiteral("excited"), QStringLiteral("\u2728")};
    return std::nullopt;
}

} // namespace bk
