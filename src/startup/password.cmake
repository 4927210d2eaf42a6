# The start-up password is stored as an Argon2id hash (GLOBAL: its tests verify the hash too).
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET GLOBAL libsodium)
target_link_libraries(jgb_startup PRIVATE PkgConfig::SODIUM)
