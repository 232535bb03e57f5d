#pragma once

#include "push/run/MemoryPushPanel.h"

using FakePushPanel = MemoryPushPanel;
