#pragma once

#include <QString>

#include <optional>

// A long text cut near its middle, for a retry in two parts: at a line or sentence end when
// there is one close enough, else at white space.
namespace RetrySplit {

struct Split {
    QString first;
    QString second;
    QString separator;  // what joins the two results again
    bool operator==(const Split&) const = default;
};

// Nothing for a text under 80 characters or one without a place to cut.
std::optional<Split> nearMiddle(const QString& text);

}  // namespace RetrySplit
