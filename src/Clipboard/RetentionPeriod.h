#pragma once

#include <QList>
#include <QString>

#include <optional>

// How long unpinned clips of one kind are kept, measured from their last copy.
class RetentionPeriod {
public:
    enum Value { forever, month, week, day, never };

    constexpr RetentionPeriod(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    QString rawValue() const;
    static std::optional<RetentionPeriod> fromRawValue(const QString& raw);
    static QList<RetentionPeriod> allCases();
    // The age allowance in seconds; none for `forever`, zero for `never`.
    std::optional<double> allowanceSeconds() const;

private:
    Value m_value;
};
