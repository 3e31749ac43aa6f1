#include "Platform/Libzip.h"
#include "Platform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <zlib.h>

TEST(SharedLibrary, AFunctionOfAnInstalledLibraryIsCalledThroughItsDeclaredType) {
    // zlib is on every system this runs on; its version call shows the function is the real one.
    SharedLibrary zlib(QStringLiteral("z"), 1);
    decltype(&zlibVersion) version = nullptr;
    ASSERT_TRUE(zlib.bind(version, "zlibVersion")) << qPrintable(zlib.problem());
    EXPECT_EQ(QString::fromLatin1(version()).section(u'.', 0, 0), QStringLiteral("1"));
    EXPECT_TRUE(zlib.problem().isEmpty());
    EXPECT_EQ(zlib.fileName(), QStringLiteral("libz.so.1"));
}

TEST(SharedLibrary, WhatCannotBeHadIsNamedAndStaysRefused) {
    struct Case {
        QString name;
        int version;
        const char* function;
        QString problemNames;
    };
    const Case cases[] = {
        {QStringLiteral("quillory-not-installed"), 1, "anything", QStringLiteral("libquillory-not-installed.so.1")},
        {QStringLiteral("z"), 1, "quilloryNoSuchFunction", QStringLiteral("quilloryNoSuchFunction")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        SharedLibrary library(c.name, c.version);
        void (*slot)() = reinterpret_cast<void (*)()>(&zlibVersion);
        EXPECT_FALSE(library.bind(slot, c.function));
        EXPECT_EQ(slot, nullptr);
        EXPECT_TRUE(library.problem().contains(c.problemNames)) << qPrintable(library.problem());
        // A later function of a refused library is refused too, with the first reason kept.
        const QString first = library.problem();
        decltype(&zlibVersion) version = nullptr;
        EXPECT_FALSE(library.bind(version, "zlibVersion"));
        EXPECT_FALSE(library.open());
        EXPECT_EQ(library.problem(), first);
    }
}

TEST(SharedLibrary, LibzipOffersEveryFunctionTheArchivesUse) {
    Libzip zip;
    ASSERT_TRUE(zip.load()) << qPrintable(zip.problem());
    zip_error_t error;
    zip.errorInitWithCode(&error, ZIP_ER_EXISTS);
    EXPECT_FALSE(zip.reason(&error).isEmpty());
    zip.errorFini(&error);
}

// A library whose major number differs between releases: the first soname that opens is taken.
TEST(SharedLibrary, OfSeveralSonamesTheFirstThatOpensIsTaken) {
    SharedLibrary zlib(QStringLiteral("z"), QList<int>{99, 1});
    EXPECT_EQ(zlib.fileName(), QStringLiteral("libz.so.99 or libz.so.1"));
    decltype(&zlibVersion) version = nullptr;
    ASSERT_TRUE(zlib.bind(version, "zlibVersion")) << qPrintable(zlib.problem());
    EXPECT_EQ(QString::fromLatin1(version()).section(u'.', 0, 0), QStringLiteral("1"));
    EXPECT_EQ(zlib.fileName(), QStringLiteral("libz.so.1"));

    SharedLibrary none(QStringLiteral("z"), QList<int>{98, 99});
    EXPECT_FALSE(none.open());
    EXPECT_TRUE(none.problem().startsWith(QStringLiteral("libz.so.98 or libz.so.99 could not be opened: ")))
        << qPrintable(none.problem());
    EXPECT_TRUE(none.problem().contains(QStringLiteral("libz.so.98")) && none.problem().contains(QStringLiteral("; ")))
        << "each soname's reason: " << qPrintable(none.problem());
}
