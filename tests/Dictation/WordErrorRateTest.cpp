#include "Dictation/WordErrorRate.h"

#include <gtest/gtest.h>

namespace {

TEST(WordErrorRate, CountsTheFewestWordEditsOverTheReference) {
    struct Case {
        const char* reference;
        const char* hypothesis;
        qsizetype edits, referenceWords;
    } cases[] = {
        {"please call me tomorrow", "please call me tomorrow", 0, 4},
        {"please call me tomorrow", "please fall me tomorrow", 1, 4},           // a substitution
        {"please call me tomorrow", "please me tomorrow", 1, 4},                // a deletion
        {"please call me tomorrow", "please do call me tomorrow", 1, 4},        // an insertion
        {"please call me tomorrow", "call me tomorrow please", 2, 4},           // a move is two edits
        {"please call me tomorrow", "", 4, 4},                                  // everything lost
        {"the the the", "the", 2, 3},                                           // repeats align once
        {"a b c d e", "x a b y d e z", 3, 5},                                   // mixed, not position by position
        {"Send the report on Friday.", "send the report, on friday", 0, 5},     // case and punctuation
        {"don’t stop", "don't stop", 0, 2},                                     // typographic apostrophe
        {"  many   spaces\nand lines ", "many spaces and lines", 0, 4},
        {"", "", 0, 0},
        {"", "two words", 2, 0},
    };
    for (const auto& c : cases) {
        const WordErrorRate r = WordErrorRate::between(QString::fromUtf8(c.reference), QString::fromUtf8(c.hypothesis));
        EXPECT_EQ(r.edits, c.edits) << c.reference << " | " << c.hypothesis;
        EXPECT_EQ(r.referenceWords, c.referenceWords) << c.reference;
    }
}

TEST(WordErrorRate, RateIsEditsOverReferenceWordsAndCanPassOne) {
    EXPECT_DOUBLE_EQ(WordErrorRate::between("please call me tomorrow", "please fall me tomorrow").rate(), 0.25);
    EXPECT_DOUBLE_EQ(WordErrorRate::between("hi", "oh hi there you").rate(), 3.0);
    EXPECT_DOUBLE_EQ(WordErrorRate::between("", "").rate(), 0.0);
    EXPECT_DOUBLE_EQ(WordErrorRate::between("", "two words").rate(), 2.0);
    // Symmetric in edits, not in rate: the reference decides the denominator.
    EXPECT_EQ(WordErrorRate::between("a b c", "a").edits, WordErrorRate::between("a", "a b c").edits);
    EXPECT_DOUBLE_EQ(WordErrorRate::between("a b c", "a").rate(), 2.0 / 3.0);
}

}  // namespace
