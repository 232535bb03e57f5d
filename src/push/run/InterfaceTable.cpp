/*
 * Keeps entries and their selector URLs in two parallel vectors that grow together and never
 * shrink, so a later, shorter reading leaves higher positions as before.
 */
#include "push/run/InterfaceTable.h"

const InterfaceEntry& InterfaceTable::entry(int index) const
{
    // Out-of-range indexes share one static empty entry instead of failing.
    static const InterfaceEntry empty;
    if (index < 0 || size_t(index) >= m_entries.size())
        return empty;
    return m_entries[size_t(index)];
}

QString InterfaceTable::url(int index) const
{
    if (index < 0 || size_t(index) >= m_urls.size())
        return {};
    return m_urls[size_t(index)];
}

void InterfaceTable::store(int index, const InterfaceEntry& entry)
{
    reserveUpTo(index);
    m_entries[size_t(index)] = entry;
    m_urls[size_t(index)] = entry.PushUrl;
}

void InterfaceTable::storePushUrlOnly(int index, const QString& pushUrl)
{
    // Only the entry's push URL changes; its list file name and selector URL keep earlier values.
    reserveUpTo(index);
    m_entries[size_t(index)].PushUrl = pushUrl;
}

void InterfaceTable::reserveUpTo(int index)
{
    if (size_t(index) >= m_entries.size()) {
        m_entries.resize(size_t(index) + 1);
        m_urls.resize(size_t(index) + 1);
    }
}
