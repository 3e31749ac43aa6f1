#pragma once

#include <QMutex>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

// The arrays one grouping works in, kept by their owner between groupings. At 10,000 clips
// they take several megabytes; made afresh on every keystroke, each would be handed back to
// the system when freed and its pages faulted in again by the next keystroke. A grouping
// fills every array it reads, so nothing of one grouping reaches the next.
// Several groupings may run at once (a keystroke does not wait for the last one's): each
// takes the kept arrays if they are free, fresh ones otherwise, and gives them back.
class ClipGroupingScratch {
public:
    struct Arrays {
        // Where one clip's encoded words are: in the word cache, or in `own` (a clip without a
        // content hash, which the cache never keeps).
        struct Source {
            bool own = false;
            size_t begin = 0;
            quint32 words = 0;
        };
        std::vector<Source> sources;
        std::vector<quint8> own;
        std::vector<quint8> encoded;  // one clip's tokens as they are read
        // The clips' words, each clip's word ids and its written forms unlike the lower-case word
        // as (word, form); words in order of first sight.
        std::vector<int> freeCount;  // by word id: clips of the list holding it and not yet taken
        std::vector<quint32> seen;
        std::vector<quint32> wordStart, formStart;  // by clip, one more at the end
        std::vector<quint32> clipWords;
        std::vector<std::pair<quint32, quint32>> clipForms;
        // The clips of each word: by word id (only the words seen are set) its first slot in
        // `wordClips` and its count.
        std::vector<quint32> wordFirst, wordCount;
        std::vector<int> wordClips;
        std::vector<char> assigned;  // by clip

        qint64 bytes() const;
    };

    // The kept arrays, or fresh ones while another grouping holds them.
    std::unique_ptr<Arrays> take();
    // Keeps `arrays` for the next grouping (the larger, when two were out).
    void give(std::unique_ptr<Arrays> arrays);
    // The memory the kept arrays hold, in bytes.
    qint64 bytes() const;

private:
    mutable QMutex m_lock;
    std::unique_ptr<Arrays> m_kept;
};
