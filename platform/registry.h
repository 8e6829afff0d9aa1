// Registry-style settings: root keys, keys and string values kept in one INI
// file per root key under $XDG_CONFIG_HOME/orvane.
#pragma once

#include <optional>
#include <string>

namespace platform {

enum class RootKey
{
    CurrentUser,
    LocalMachine
};

// One open key at a time, like a registry object. Every operation reads the
// file afresh and every change replaces it whole (write, then rename), so two
// programs never see half a file. A file that cannot be read or is damaged
// counts as a root in which no key can be opened: nothing is read or written.
class TRegistry
{
public:
    explicit TRegistry(RootKey root = RootKey::CurrentUser) : root_(root) {}

    RootKey GetRootKey() const { return root_; }
    void SetRootKey(RootKey root);

    // Key paths are written as on Windows ("\SOFTWARE\Brindel\Orvane"); the leading
    // backslash is dropped and names match without regard to case.
    bool OpenKey(const std::string &key, bool canCreate);
    void CloseKey();
    bool IsOpen() const { return key_.has_value(); }
    const std::string &CurrentPath() const;

    // A missing value, or one whose stored form is not valid text, reads empty.
    std::string ReadString(const std::string &name) const;
    bool ValueExists(const std::string &name) const;
    bool WriteString(const std::string &name, const std::string &value);
    bool DeleteValue(const std::string &name);
    // Deletes the key (relative to the root) with all of its subkeys.
    bool DeleteKey(const std::string &key);
    bool KeyExists(const std::string &key) const;

    // The file that holds this root.
    std::string FileName() const;
    static std::string FileNameFor(RootKey root);

private:
    RootKey root_;
    std::optional<std::string> key_;
};

} // namespace platform
