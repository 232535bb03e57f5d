#pragma once

// Returns after about ms milliseconds. Meanwhile the calling thread keeps processing its
// events, so on the window's thread clicks, timers and painting go on. ms <= 0 returns at once.
void DelayWithMessages(int ms);
