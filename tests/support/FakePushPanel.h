#pragma once

#include "push/MemoryPushPanel.h"

using FakePushPanel = MemoryPushPanel;
