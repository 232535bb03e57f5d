#include "push/sources/UrlList.h"

#include "core/QuilloryError.h"
#include "core/TextFile.h"
#include "push/sources/HashBuckets.h"

#include <algorithm>
#include <array>
#include <thread>

namespace {

// One thread per 65,536 lines, at most one per processor and never more than four.
std::size_t threadsFor(std::size_t lines)
{
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(lines >> 16, 1, std::min<std::size_t>(4, processors));
}

} // namespace

UrlList UrlList::fromFile(const QString& path)
{
    QByteArray bytes = TextFile::readBytes(path);
    // A program or an image named by mistake: nothing of it is pushed.
    const TextFile::Encoding encoding = TextFile::detectEncoding(bytes);
    if (encoding != TextFile::Encoding::Utf16LE && encoding != TextFile::Encoding::Utf16BE &&
        bytes.contains('\0'))
        throw QuilloryError::cannotOpenFile(path, QStringLiteral("Not a text file"));
    return fromUtf8Text(TextFile::toUtf8Text(std::move(bytes)));
}

UrlList UrlList::fromUtf8Lines(QByteArray text, std::vector<Line> lines)
{
    UrlList list;
    list.m_text = std::move(text);
    list.m_lines = std::move(lines);
    return list;
}

UrlList UrlList::fromUtf8Text(QByteArray text)
{
    UrlList list;
    list.m_text = std::move(text);
    TextFile::forEachLine(list.m_text, [&list](qsizetype begin, qsizetype end) {
        list.m_lines.push_back({begin, end});
    });
    return list;
}

QByteArrayView UrlList::lineView(const Line& line) const
{
    return QByteArrayView(m_text.constData() + line.begin, line.end - line.begin);
}

QByteArrayView UrlList::utf8At(qsizetype index) const
{
    return lineView(m_lines.at(size_t(index)));
}

QString UrlList::at(qsizetype index) const
{
    return TextFile::lineText(utf8At(index));
}

void UrlList::markKnown(const HashBuckets& known, std::uint64_t (*hash)(QByteArrayView),
                        std::size_t first, std::size_t last, std::vector<char>& marks) const
{
    // A block at a time, so that the set answers many tests at once.
    constexpr std::size_t Block = 256;
    std::array<std::uint64_t, Block> hashes;
    std::array<bool, Block> found;
    for (std::size_t begin = first; begin < last; begin += Block) {
        const std::size_t count = std::min(Block, last - begin);
        for (std::size_t i = 0; i < count; ++i)
            hashes[i] = hash(lineView(m_lines[begin + i]));
        known.containEach(std::span(hashes.data(), count), std::span(found.data(), count));
        for (std::size_t i = 0; i < count; ++i)
            marks[begin + i] = found[i] && m_lines[begin + i].begin != m_lines[begin + i].end;
    }
}

UrlList UrlList::without(const HashBuckets& known, std::uint64_t (*hash)(QByteArrayView)) const
{
    // Long lists are split among a few threads, each hashing and testing its own share.
    const std::size_t threads = threadsFor(m_lines.size());
    std::vector<char> marks(m_lines.size());
    std::vector<std::jthread> helpers;
    const std::size_t share = (m_lines.size() + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
        helpers.emplace_back([&, t] {
            markKnown(known, hash, t * share, std::min(m_lines.size(), (t + 1) * share), marks);
        });
    }
    markKnown(known, hash, 0, std::min(m_lines.size(), share), marks);
    helpers.clear(); // joins

    UrlList kept;
    kept.m_text = m_text;
    kept.m_lines.reserve(m_lines.size());
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (!marks[i])
            kept.m_lines.push_back(m_lines[i]);
    }
    return kept;
}

UrlList UrlList::kept(const std::vector<char>& keep) const
{
    UrlList result;
    result.m_text = m_text;
    for (std::size_t i = 0; i < m_lines.size() && i < keep.size(); ++i) {
        if (keep[i])
            result.m_lines.push_back(m_lines[i]);
    }
    return result;
}
