# The two commands a new user needs: `make run` and `make test`.
BUILD_DIR ?= build
CMAKE_ARGS ?=
SANITIZE_BUILD_DIR ?= build-sanitize
CTEST = QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600

.PHONY: all deps configure build run test test-gbk test-sanitize bench format clean

all: build

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD_DIR)

run: build
	$(BUILD_DIR)/quillory

test: build
	cd $(BUILD_DIR) && $(CTEST)

# The suite again in the locale most operators run: a Chinese legacy code page.
test-gbk: build
	cd $(BUILD_DIR) && LC_ALL=zh_CN.GBK $(CTEST)

# The suite built with AddressSanitizer and UndefinedBehaviorSanitizer, in a folder of its own.
test-sanitize:
	$(MAKE) test BUILD_DIR=$(SANITIZE_BUILD_DIR) \
		CMAKE_ARGS="$(CMAKE_ARGS) -DQUILLORY_SANITIZE=ON -DQUILLORY_BUILD_BENCH=OFF"

bench: build
	bench/run-benchmarks $(BUILD_DIR)

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_BUILD_DIR)
