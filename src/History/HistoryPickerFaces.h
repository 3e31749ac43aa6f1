#pragma once

#include <QIcon>

#include <utility>
#include <vector>

// What every picker view draws the same way, made once for the program and shared by the
// views, one made for each opening: the "Actions" button's face. A face made by each view
// would stay behind it, as Qt's pixmap cache keeps an icon's drawn states by their pixmap.
// The composition root owns it and hands it to the picker. Main thread only.
class HistoryPickerFaces {
public:
    // The "Actions" button face at a device pixel ratio: the same icon every time.
    const QIcon& actionsFace(qreal devicePixelRatio);

private:
    std::vector<std::pair<qreal, QIcon>> m_actionsFaces;  // by device pixel ratio
};
