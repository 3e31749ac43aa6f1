#pragma once

#include "Actions/ImageSource.h"

#include <QString>

// The source's action title ("Extract Text", "Analyze Colors", "Image Stats"), the engine the
// popup names while it runs and on its result, and the id of its entry in the picker.
QString imageSourceTitle(ImageSource source);
QString imageSourceEngine(ImageSource source);
QString imageSourcePickerID(ImageSource source);
