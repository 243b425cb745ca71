# Included by weft/core/CMakeLists.txt.
# The permission authority matches labels with weft::WildcardPattern, which belongs to weft_url. Until
# weft_url lists its source itself, add it here so the authority links.
get_target_property(_weft_url_sources weft_url SOURCES)
if(NOT _weft_url_sources MATCHES "wildcard\\.cpp")
  target_sources(weft_url PRIVATE ${PROJECT_SOURCE_DIR}/weft/url/wildcard.cpp)
endif()
