#pragma once

#include <QStringList>
#include <QStringView>

// Cuts text into pieces at delimiter. Blanks (codes 1 to 32) also separate pieces and are
// dropped around them; a piece that starts with a double quote runs to its closing quote, a
// doubled quote inside standing for one; a delimiter at the very end adds an empty piece; a
// character of code 0 ends the text.
QStringList SplitDelimited(QStringView text, QChar delimiter);
