#pragma once

#include <QString>

#include <vector>

// One configured push interface: a line of the interface file.
struct InterfaceEntry
{
    QString PushUrl;
    QString ListFileName;
};

// The interfaces read from the interface file. A reading overwrites the positions it stores
// and leaves later positions as an earlier reading left them; positions never stored read as
// empty entries.
class InterfaceTable
{
public:
    static constexpr int MaxInterfaces = 10000;

    const InterfaceEntry& entry(int index) const;
    // InterfaceUrls[index]: the push URL as the selector lists it.
    QString url(int index) const;
    int lastIndex() const { return m_lastIndex; }

    void store(int index, const InterfaceEntry& entry);
    // A malformed line leaves only its push URL behind.
    void storePushUrlOnly(int index, const QString& pushUrl);
    void setLastIndex(int lastIndex) { m_lastIndex = lastIndex; }

private:
    void reserveUpTo(int index);

    std::vector<InterfaceEntry> m_entries;
    std::vector<QString> m_urls;
    int m_lastIndex = -1;
};
