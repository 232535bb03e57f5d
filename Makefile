# The two commands a new user needs: `make run` and `make test`.
BUILD_DIR ?= build
CMAKE_ARGS ?=
SANITIZE_BUILD_DIR ?= build-sanitize
PACKAGE_BUILD_DIR ?= build-pkg
FUZZ_BUILD_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
CTEST = QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 600

.PHONY: all deps configure build run test test-gbk test-sanitize bench format clean package \
	package-check fuzz format-check cppcheck translations translations-check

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

# The Debian package (quillory_<version>-1_<arch>.deb) with Debian's hardening flags, for the
# prefix /usr, in a folder of its own.
package: deps
	CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)" \
	cmake -S . -B $(PACKAGE_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_INSTALL_PREFIX=/usr -DQUILLORY_BUILD_TESTS=OFF -DQUILLORY_BUILD_BENCH=OFF \
		$(CMAKE_ARGS)
	cmake --build $(PACKAGE_BUILD_DIR)
	cd $(PACKAGE_BUILD_DIR) && rm -f quillory_*.deb && cpack

# What a distribution checks: lintian on the package, the desktop entry and the metainfo.
package-check: package
	lintian --fail-on error $(PACKAGE_BUILD_DIR)/quillory_*.deb
	desktop-file-validate packaging/org.quillory.Quillory.desktop
	appstreamcli validate --no-net packaging/org.quillory.Quillory.metainfo.xml

# The readers of outside input under libFuzzer with AddressSanitizer and UndefinedBehavior-
# Sanitizer (clang), each for FUZZ_SECONDS, in a folder of their own.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQUILLORY_FUZZ=ON -DQUILLORY_BUILD_TESTS=OFF -DQUILLORY_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD_DIR) --target quillory_fuzzers
	fuzz/run-fuzzers $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

# The .ts files brought up to the texts of src/ (lupdate); new texts then need a translation.
translations: configure
	cmake --build $(BUILD_DIR) --target update_translations

# Fails when a text of src/ has no translation, or a .ts file is not up to date.
translations-check:
	scripts/check-translations

SOURCES = find src tests bench fuzz \( -name '*.cpp' -o -name '*.h' \) -print0

format:
	$(SOURCES) | xargs -0 clang-format -i

# Changes nothing: fails when a file is not formatted as .clang-format says.
format-check:
	$(SOURCES) | xargs -0 clang-format --dry-run -Werror

# Static analysis of the program's code: warnings, style, performance and portability. What
# it may not say is in .cppcheck-suppressions, each with its reason.
cppcheck:
	cppcheck --std=c++20 --library=qt --enable=warning,style,performance,portability \
		--inline-suppr --suppressions-list=.cppcheck-suppressions --error-exitcode=1 --quiet \
		-I src src/

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_BUILD_DIR) $(PACKAGE_BUILD_DIR)
