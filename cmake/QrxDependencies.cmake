# Every dependency comes from the distribution's packages; nothing is vendored.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

if(QRX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QRX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# The JDK of the javac on PATH, unless JAVA_HOME names one.
if(NOT DEFINED ENV{JAVA_HOME})
  find_program(QRX_JAVAC javac NO_CMAKE_FIND_ROOT_PATH)
  if(QRX_JAVAC)
    get_filename_component(_javac "${QRX_JAVAC}" REALPATH)
    get_filename_component(_jdk "${_javac}" DIRECTORY)
    get_filename_component(_jdk "${_jdk}" DIRECTORY)
    set(ENV{JAVA_HOME} "${_jdk}")
  endif()
endif()

if(QRX_WITH_JVM)
  find_package(JNI REQUIRED COMPONENTS JVM)
  find_package(Java 17 REQUIRED COMPONENTS Development)
  include(UseJava)
else()
  # Nothing links or starts a JVM, but the JNI code still compiles against jni.h:
  # the NDK's on Android, else the host JDK's (its jni_md.h sizes jlong by _LP64,
  # so it serves 32-bit targets as well). JNI::JNI carries the headers only.
  if(ANDROID)
    # The NDK's jni.h stands alone; never a host JDK's.
    find_path(QRX_JNI_INCLUDE_DIR jni.h REQUIRED)
    set(JNI_INCLUDE_DIRS ${QRX_JNI_INCLUDE_DIR})
  else()
    find_path(QRX_JNI_INCLUDE_DIR jni.h HINTS "$ENV{JAVA_HOME}/include" REQUIRED)
    find_path(QRX_JNI_MD_INCLUDE_DIR jni_md.h HINTS "${QRX_JNI_INCLUDE_DIR}/linux" REQUIRED)
    set(JNI_INCLUDE_DIRS ${QRX_JNI_INCLUDE_DIR} ${QRX_JNI_MD_INCLUDE_DIR})
  endif()
  set(JNI_LIBRARIES "")
  if(NOT TARGET JNI::JNI)
    add_library(JNI::JNI INTERFACE IMPORTED)
    set_property(TARGET JNI::JNI PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${JNI_INCLUDE_DIRS})
  endif()
endif()
