#pragma once

// Posts the paste shortcut into the program in front, as the user's own paste would be.
class PasteSynthesizer {
public:
    virtual ~PasteSynthesizer() = default;
    // False when it could not be posted: nothing was pasted then.
    virtual bool synthesizePaste() = 0;
};
