#pragma once

#include <QString>

// A random text of the given length, each character drawn uniformly from the chosen classes
// (upper-case letters, lower-case letters, digits, pooled in that order). Empty when no class
// is chosen or the length is below 1.
QString RandomText(int length, bool upper, bool lower, bool digits);
