// SPDX-License-Identifier: GPL-3.0-or-later
// The progress indicator on the screen: with -v, a backspace and the next
// character of | / - \ every so many steps, flushed at once.
#pragma once

namespace fendlow {

class Spinner {
public:
    // every: steps between two characters; backwards: turn the other way,
    // starting with the backslash.
    explicit Spinner(unsigned every, bool backwards = false)
        : every_(every), index_(backwards ? 3 : 0), backwards_(backwards) {}

    void step()
    {
        if (++count_ == every_) {
            count_ = 0;
            show();
        }
    }

private:
    void show();

    unsigned every_;
    unsigned count_ = 0;
    int index_;
    bool backwards_;
};

}  // namespace fendlow
