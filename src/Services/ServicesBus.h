#pragma once

#include "Base/ProductInfo.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <optional>

class ServicesProvider;

// Offers the text entries to other programs on the session bus, as the service
// "ai.quillory.Quillory" at the object path "/ai/quillory/Quillory":
//   FixSpellingAndGrammar(s) -> s   ("Quillory: Fix Spelling & Grammar")
//   Organize(s) -> s                ("Quillory: Organize")
//   Translate(s) -> s               ("Quillory: Translate")
//   PerformQuilloryService(s text, s userData) -> s   (the action id: "fix", "organize", "translate")
// A call is answered when the result is ready (the bus keeps the caller waiting; our event
// loop keeps running). Failures come back as D-Bus errors whose message starts with "Quillory: ".
class ServicesBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "ai.quillory.Quillory.Services")
public:
    static inline const QString serviceName = QString::fromLatin1(ProductInfo::kProgramID);
    static inline const QString objectPath = QStringLiteral("/ai/quillory/Quillory");
    static inline const QString interfaceName = serviceName + QStringLiteral(".Services");
    static inline const QString failedError = serviceName + QStringLiteral(".Error.Failed");
    static inline const QString busyError = serviceName + QStringLiteral(".Error.Busy");

    explicit ServicesBus(ServicesProvider& provider, QObject* parent = nullptr);
    ~ServicesBus() override;

    // Publishes the object and claims the name; false (with the reason logged) when the bus
    // is not there or the name belongs to another program.
    bool registerOn(QDBusConnection bus);
    void unregister();

public Q_SLOTS:
    Q_SCRIPTABLE QString FixSpellingAndGrammar(const QString& text);
    Q_SCRIPTABLE QString Organize(const QString& text);
    Q_SCRIPTABLE QString Translate(const QString& text);
    Q_SCRIPTABLE QString PerformQuilloryService(const QString& text, const QString& userData);

private:
    QString handle(const QString& text, const std::optional<QString>& userData);

    ServicesProvider& m_provider;
    std::optional<QDBusConnection> m_bus;
};
