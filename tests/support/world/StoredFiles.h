#pragma once

// What the client keeps in its install folder, taken before a fault and judged after it: each
// file is either exactly as it was or valid on its own terms, so no stored data is lost.
//
//   const StoredFiles before = StoredFiles::Take(folder);
//   ... the fault ...
//   EXPECT_TRUE(UnchangedOrValid(before, StoredFiles::Take(folder)));

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <optional>

namespace nuv::test {

struct StoredFiles {
    std::optional<QByteArray> settings;  // NUVClientSetup.ini
    std::optional<QByteArray> vault;     // Encrypt.dat
    std::optional<QByteArray> history;   // DynamicIPUse
    std::optional<QByteArray> checked;   // CheckedIP

    static StoredFiles Take(const QString& installFolder);
};

// Every line a section, a key with "=", a comment or blank, the last one ended; both sections
// once each, with every key the client creates; the integer keys hold numbers.
::testing::AssertionResult SettingsValid(const QByteArray& bytes);
// Decrypts with the key phrase; `password`, when given, is what it must hold.
::testing::AssertionResult VaultValid(const QByteArray& bytes,
                                      const std::optional<QString>& password = std::nullopt);
// Whole records: 16 bytes each in the history, 4 in the checked-IP file.
::testing::AssertionResult HistoryValid(const QByteArray& bytes);
::testing::AssertionResult CheckedValid(const QByteArray& bytes);

// Each file as it was or valid; a file that was there is still there.
::testing::AssertionResult UnchangedOrValid(const StoredFiles& before, const StoredFiles& after);

// The value of `key` in the settings text, or nothing when it is missing.
std::optional<QString> SettingsValue(const QByteArray& bytes, const QString& key);

}  // namespace nuv::test
