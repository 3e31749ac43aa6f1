#pragma once

#include <QList>
#include <QString>

class UserDefaults;

// The user's stay time for a popup that offers actions ("popupStaySeconds").
namespace PopupTiming {

// Read on every use: a positive finite number clamped to 1…30, else 2.5.
double current(const UserDefaults& defaults);
// The values the settings offer, in order.
QList<double> choices();
// "1 second", "1.5 seconds", "10 seconds".
QString label(double seconds);

}  // namespace PopupTiming
