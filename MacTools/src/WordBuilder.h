// SPDX-License-Identifier: MIT
// Collects the words of a command line while a splitter reads its quoting.
#pragma once

#include <string>
#include <vector>

namespace mactools {

struct WordBuilder {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;

    void add(char c) {
        word += c;
        inWord = true;
    }
    void add(const std::string& text) {
        word += text;
        inWord = true;
    }
    // A blank: the word so far, if any, is finished.
    void end() {
        if (inWord) words.push_back(word);
        word.clear();
        inWord = false;
    }
};

}  // namespace mactools
