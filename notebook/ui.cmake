list(APPEND ORV_UI_SOURCES
    ${PROJECT_SOURCE_DIR}/notebook/Unit5.h
    ${PROJECT_SOURCE_DIR}/notebook/Unit5.cpp
    ${PROJECT_SOURCE_DIR}/notebook/Unit6.h
    ${PROJECT_SOURCE_DIR}/notebook/Unit6.cpp)
