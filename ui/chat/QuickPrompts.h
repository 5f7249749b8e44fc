#pragma once

#include <QString>
#include <array>

namespace bk::chat {

// A ready-made question of the quick menu: the label on its button and the text that is sent.
struct QuickPrompt {
    QString label;
    QString text;
};

// The quick prompts come four to a category; the menu shows one category at a time under a tab.
struct PromptCategory {
    QString name;
    QString icon;
    std::array<QuickPrompt, 4> prompts;
};

// The categories in the order their tabs appear.
const std::array<PromptCategory, 4> &quickPromptCategories();

} // namespace bk::chat
