/*
 * Evaluates tan, exp2, sin and sincos over spans of doubles, four lanes at a time with AVX2,
 * repeating the C library's tables and steps. The run functions choose between a vector loop and a
 * plain library loop by flags read from the CPU features. A vector loop hands blocks of four to a
 * kernel, which blends its branches by lane masks, and then replaces the lanes outside the
 * kernel's range with scalar library calls; a short tail takes the same path through a padded
 * buffer. The lanes functions expose the bare kernels, so their callers answer for the CPU and the
 * range. The order and fusing of operations belong to the result, as another order may round
 * differently.
 */
#include "filter-core/elementary/library_double.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include <immintrin.h>

#include "base/check.hpp"
#include "platform/cpu/cpu.hpp"

namespace qz::filter::elementary {

namespace {

// ---- tables ----------------------------------------------------------------
// The library's own: its exp2 table, and the points, tangents and cotangents
// of its tan table (each row's fourth value, a tail, takes no part here).

// exp2: 128 pairs (tail, bits of 2^(i/128) less i << 45).
alignas(64) constexpr std::array<std::uint64_t, 256> kExp2Table{
    0x0000000000000000u, 0x3ff0000000000000u, 0x3c9b3b4f1a88bf6eu, 0x3feff63da9fb3335u, 0xbc7160139cd8dc5du,
    0x3fefec9a3e778061u, 0xbc905e7a108766d1u, 0x3fefe315e86e7f85u, 0x3c8cd2523567f613u, 0x3fefd9b0d3158574u,
    0xbc8bce8023f98efau, 0x3fefd06b29ddf6deu, 0x3c60f74e61e6c861u, 0x3fefc74518759bc8u, 0x3c90a3e45b33d399u,
    0x3fefbe3ecac6f383u, 0x3c979aa65d837b6du, 0x3fefb5586cf9890fu, 0x3c8eb51a92fdeffcu, 0x3fefac922b7247f7u,
    0x3c3ebe3d702f9cd1u, 0x3fefa3ec32d3d1a2u, 0xbc6a033489906e0bu, 0x3fef9b66affed31bu, 0xbc9556522a2fbd0eu,
    0x3fef9301d0125b51u, 0xbc5080ef8c4eea55u, 0x3fef8abdc06c31ccu, 0xbc91c923b9d5f416u, 0x3fef829aaea92de0u,
    0x3c80d3e3e95c55afu, 0x3fef7a98c8a58e51u, 0xbc801b15eaa59348u, 0x3fef72b83c7d517bu, 0xbc8f1ff055de323du,
    0x3fef6af9388c8deau, 0x3c8b898c3f1353bfu, 0x3fef635beb6fcb75u, 0xbc96d99c7611eb26u, 0x3fef5be084045cd4u,
    0x3c9aecf73e3a2f60u, 0x3fef54873168b9aau, 0xbc8fe782cb86389du, 0x3fef4d5022fcd91du, 0x3c8a6f4144a6c38du,
    0x3fef463b88628cd6u, 0x3c807a05b0e4047du, 0x3fef3f49917ddc96u, 0x3c968efde3a8a894u, 0x3fef387a6e756238u,
    0x3c875e18f274487du, 0x3fef31ce4fb2a63fu, 0x3c80472b981fe7f2u, 0x3fef2b4565e27cddu, 0xbc96b87b3f71085eu,
    0x3fef24dfe1f56381u, 0x3c82f7e16d09ab31u, 0x3fef1e9df51fdee1u, 0xbc3d219b1a6fbffau, 0x3fef187fd0dad990u,
    0x3c8b3782720c0ab4u, 0x3fef1285a6e4030bu, 0x3c6e149289cecb8fu, 0x3fef0cafa93e2f56u, 0x3c834d754db0abb6u,
    0x3fef06fe0a31b715u, 0x3c864201e2ac744cu, 0x3fef0170fc4cd831u, 0x3c8fdd395dd3f84au, 0x3feefc08b26416ffu,
    0xbc86a3803b8e5b04u, 0x3feef6c55f929ff1u, 0xbc924aedcc4b5068u, 0x3feef1a7373aa9cbu, 0xbc9907f81b512d8eu,
    0x3feeecae6d05d866u, 0xbc71d1e83e9436d2u, 0x3feee7db34e59ff7u, 0xbc991919b3ce1b15u, 0x3feee32dc313a8e5u,
    0x3c859f48a72a4c6du, 0x3feedea64c123422u, 0xbc9312607a28698au, 0x3feeda4504ac801cu, 0xbc58a78f4817895bu,
    0x3feed60a21f72e2au, 0xbc7c2c9b67499a1bu, 0x3feed1f5d950a897u, 0x3c4363ed60c2ac11u, 0x3feece086061892du,
    0x3c9666093b0664efu, 0x3feeca41ed1d0057u, 0x3c6ecce1daa10379u, 0x3feec6a2b5c13cd0u, 0x3c93ff8e3f0f1230u,
    0x3feec32af0d7d3deu, 0x3c7690cebb7aafb0u, 0x3feebfdad5362a27u, 0x3c931dbdeb54e077u, 0x3feebcb299fddd0du,
    0xbc8f94340071a38eu, 0x3feeb9b2769d2ca7u, 0xbc87deccdc93a349u, 0x3feeb6daa2cf6642u, 0xbc78dec6bd0f385fu,
    0x3feeb42b569d4f82u, 0xbc861246ec7b5cf6u, 0x3feeb1a4ca5d920fu, 0x3c93350518fdd78eu, 0x3feeaf4736b527dau,
    0x3c7b98b72f8a9b05u, 0x3feead12d497c7fdu, 0x3c9063e1e21c5409u, 0x3feeab07dd485429u, 0x3c34c7855019c6eau,
    0x3feea9268a5946b7u, 0x3c9432e62b64c035u, 0x3feea76f15ad2148u, 0xbc8ce44a6199769fu, 0x3feea5e1b976dc09u,
    0xbc8c33c53bef4da8u, 0x3feea47eb03a5585u, 0xbc845378892be9aeu, 0x3feea34634ccc320u, 0xbc93cedd78565858u,
    0x3feea23882552225u, 0x3c5710aa807e1964u, 0x3feea155d44ca973u, 0xbc93b3efbf5e2228u, 0x3feea09e667f3bcdu,
    0xbc6a12ad8734b982u, 0x3feea012750bdabfu, 0xbc6367efb86da9eeu, 0x3fee9fb23c651a2fu, 0xbc80dc3d54e08851u,
    0x3fee9f7df9519484u, 0xbc781f647e5a3ecfu, 0x3fee9f75e8ec5f74u, 0xbc86ee4ac08b7db0u, 0x3fee9f9a48a58174u,
    0xbc8619321e55e68au, 0x3fee9feb564267c9u, 0x3c909ccb5e09d4d3u, 0x3feea0694fde5d3fu, 0xbc7b32dcb94da51du,
    0x3feea11473eb0187u, 0x3c94ecfd5467c06bu, 0x3feea1ed0130c132u, 0x3c65ebe1abd66c55u, 0x3feea2f336cf4e62u,
    0xbc88a1c52fb3cf42u, 0x3feea427543e1a12u, 0xbc9369b6f13b3734u, 0x3feea589994cce13u, 0xbc805e843a19ff1eu,
    0x3feea71a4623c7adu, 0xbc94d450d872576eu, 0x3feea8d99b4492edu, 0x3c90ad675b0e8a00u, 0x3feeaac7d98a6699u,
    0x3c8db72fc1f0eab4u, 0x3feeace5422aa0dbu, 0xbc65b6609cc5e7ffu, 0x3feeaf3216b5448cu, 0x3c7bf68359f35f44u,
    0x3feeb1ae99157736u, 0xbc93091fa71e3d83u, 0x3feeb45b0b91ffc6u, 0xbc5da9b88b6c1e29u, 0x3feeb737b0cdc5e5u,
    0xbc6c23f97c90b959u, 0x3feeba44cbc8520fu, 0xbc92434322f4f9aau, 0x3feebd829fde4e50u, 0xbc85ca6cd7668e4bu,
    0x3feec0f170ca07bau, 0x3c71affc2b91ce27u, 0x3feec49182a3f090u, 0x3c6dd235e10a73bbu, 0x3feec86319e32323u,
    0xbc87c50422622263u, 0x3feecc667b5de565u, 0x3c8b1c86e3e231d5u, 0x3feed09bec4a2d33u, 0xbc91bbd1d3bcbb15u,
    0x3feed503b23e255du, 0x3c90cc319cee31d2u, 0x3feed99e1330b358u, 0x3c8469846e735ab3u, 0x3feede6b5579fdbfu,
    0xbc82dfcd978e9db4u, 0x3feee36bbfd3f37au, 0x3c8c1a7792cb3387u, 0x3feee89f995ad3adu, 0xbc907b8f4ad1d9fau,
    0x3feeee07298db666u, 0xbc55c3d956dcaebau, 0x3feef3a2b84f15fbu, 0xbc90a40e3da6f640u, 0x3feef9728de5593au,
    0xbc68d6f438ad9334u, 0x3feeff76f2fb5e47u, 0xbc91eee26b588a35u, 0x3fef05b030a1064au, 0x3c74ffd70a5fddcdu,
    0x3fef0c1e904bc1d2u, 0xbc91bdfbfa9298acu, 0x3fef12c25bd71e09u, 0x3c736eae30af0cb3u, 0x3fef199bdd85529cu,
    0x3c8ee3325c9ffd94u, 0x3fef20ab5fffd07au, 0x3c84e08fd10959acu, 0x3fef27f12e57d14bu, 0x3c63cdaf384e1a67u,
    0x3fef2f6d9406e7b5u, 0x3c676b2c6c921968u, 0x3fef3720dcef9069u, 0xbc808a1883ccb5d2u, 0x3fef3f0b555dc3fau,
    0xbc8fad5d3ffffa6fu, 0x3fef472d4a07897cu, 0xbc900dae3875a949u, 0x3fef4f87080d89f2u, 0x3c74a385a63d07a7u,
    0x3fef5818dcfba487u, 0xbc82919e2040220fu, 0x3fef60e316c98398u, 0x3c8e5a50d5c192acu, 0x3fef69e603db3285u,
    0x3c843a59ac016b4bu, 0x3fef7321f301b460u, 0xbc82d52107b43e1fu, 0x3fef7c97337b9b5fu, 0xbc892ab93b470dc9u,
    0x3fef864614f5a129u, 0x3c74b604603a88d3u, 0x3fef902ee78b3ff6u, 0x3c83c5ec519d7271u, 0x3fef9a51fbc74c83u,
    0xbc8ff7128fd391f0u, 0x3fefa4afa2a490dau, 0xbc8dae98e223747du, 0x3fefaf482d8e67f1u, 0x3c8ec3bc41aa2008u,
    0x3fefba1bee615a27u, 0x3c842b94c3a9eb32u, 0x3fefc52b376bba97u, 0x3c8a64a931d185eeu, 0x3fefd0765b6e4540u,
    0xbc8e37bae43be3edu, 0x3fefdbfdad9cbe14u, 0x3c77893b4d91cd9du, 0x3fefe7c1819e90d8u, 0x3c5305c14160cc89u,
    0x3feff3c22b8f71f1u,
};

// Parallel to kTanValues and kCotValues: one row index picks a point, its tangent and its
// cotangent, so the three arrays must keep one length and one order. The row formula in tan4
// places row i about (i + 16) / 256, from 0.0625 for row 0 to 0.785 for row 185. The remainder z
// has to be taken from the stored point, not computed from the row number, because the stored
// tangent belongs to that point.
constexpr std::array<std::uint64_t, 186> kTanPoints{
    0x3fb000001e519d60u, 0x3fb100001b1a7010u, 0x3fb200002505e350u, 0x3fb2fffffcdc4252u, 0x3fb3ffffe3ff849fu,
    0x3fb4ffffedc9590fu, 0x3fb6000000ee83f7u, 0x3fb6ffffeb05ea41u, 0x3fb7ffffdc0515f7u, 0x3fb8ffffe384d7abu,
    0x3fb9ffffe4832347u, 0x3fbb0000274540e3u, 0x3fbbfffffebf2e9bu, 0x3fbd000023529045u, 0x3fbdffffd872a829u,
    0x3fbeffffff323b84u, 0x3fc000000ce79195u, 0x3fc07fffee40e918u, 0x3fc100000cc091fdu, 0x3fc180000d9936a1u,
    0x3fc1ffffed5f3188u, 0x3fc2800005f06a51u, 0x3fc2fffffe3d339eu, 0x3fc37fffed888d6fu, 0x3fc4000002ca050du,
    0x3fc47ffff2531f5cu, 0x3fc5000013774992u, 0x3fc57fffedddcb2du, 0x3fc5fffff41949a0u, 0x3fc67ffff834d3a1u,
    0x3fc6fffffd9106eau, 0x3fc780000f649a4fu, 0x3fc7ffffef06bbd8u, 0x3fc88000021c6334u, 0x3fc8fffff38d0756u,
    0x3fc98000104efca1u, 0x3fca000009417b30u, 0x3fca7fffeb1c23ecu, 0x3fcafffffb171c13u, 0x3fcb80000aba44beu,
    0x3fcc0000113d2a3eu, 0x3fcc7ffff49e00ceu, 0x3fcd000005f611abu, 0x3fcd800014764cebu, 0x3fce000014bcea76u,
    0x3fce7ffffd7995bdu, 0x3fcf00000cc35436u, 0x3fcf800001d1da33u, 0x3fd00000060c13b2u, 0x3fd0400003885492u,
    0x3fd08000052f5a13u, 0x3fd0c00002ba1af5u, 0x3fd0fffff76642c1u, 0x3fd14000033602f0u, 0x3fd17ffffefd1a13u,
    0x3fd1bffff718365du, 0x3fd1ffffff001e00u, 0x3fd23ffffe425a6au, 0x3fd28000059ec1dbu, 0x3fd2c000000dd081u,
    0x3fd2fffffc1dcd2bu, 0x3fd33ffff6c0d4a0u, 0x3fd3800006b16793u, 0x3fd3c00007358fa3u, 0x3fd3fffffc3b18cfu,
    0x3fd44000000dd2a8u, 0x3fd47ffffbb43713u, 0x3fd4bffffb113bf4u, 0x3fd4fffff7f087c9u, 0x3fd54000088b3814u,
    0x3fd57ffff7d55966u, 0x3fd5c00008bf2490u, 0x3fd6000009fa853fu, 0x3fd6400007595fcau, 0x3fd68000031687dau,
    0x3fd6bffff5c8cfe2u, 0x3fd6fffff81df231u, 0x3fd73ffffa71385eu, 0x3fd78000024a9c2bu, 0x3fd7c00002eb62b8u,
    0x3fd80000054a52d1u, 0x3fd83ffff93a00a3u, 0x3fd87ffffbdc91c1u, 0x3fd8bffff6d215e6u, 0x3fd9000002f734efu,
    0x3fd9400004eef8b4u, 0x3fd98000041ec76au, 0x3fd9c00008044e47u, 0x3fda000001f8235bu, 0x3fda3ffffb8c6f08u,
    0x3fda7ffffb3d63e1u, 0x3fdabffff5f45c48u, 0x3fdb00000508b34cu, 0x3fdb40000a84710cu, 0x3fdb7ffff692e9d8u,
    0x3fdbc0000280f14du, 0x3fdc0000001121d1u, 0x3fdc3ffffef662aau, 0x3fdc800009845818u, 0x3fdcbffffb0493bfu,
    0x3fdcfffffd52961fu, 0x3fdd3ffffe2319a4u, 0x3fdd7ffffa4de596u, 0x3fddbffffe729a69u, 0x3fde000009d66802u,
    0x3fde3ffffb211657u, 0x3fde80000a3f068au, 0x3fdec00001adb060u, 0x3fdeffffff5c0d01u, 0x3fdf3ffff93d5fccu,
    0x3fdf7ffffa0dd18fu, 0x3fdfbffffd3a9f1au, 0x3fdffffffc481400u, 0x3fe01fffff53786cu, 0x3fe03ffffee301b7u,
    0x3fe06000006e36bfu, 0x3fe07ffffd60aa43u, 0x3fe0a000037762e8u, 0x3fe0bfffff1c6921u, 0x3fe0dfffff07154bu,
    0x3fe1000002fcdda4u, 0x3fe1200001ce1140u, 0x3fe1400004d0f355u, 0x3fe1600000fb0c8au, 0x3fe18000026f10b3u,
    0x3fe19ffffd0978f8u, 0x3fe1bffffd94840bu, 0x3fe1dffffbda1ea1u, 0x3fe1fffffc989533u, 0x3fe22000012b8d26u,
    0x3fe2400004f4d6afu, 0x3fe25ffffcc07bdau, 0x3fe28000042d9639u, 0x3fe2a00003be29a0u, 0x3fe2bffffaa91f12u,
    0x3fe2dffffe884891u, 0x3fe2fffffe87152bu, 0x3fe31fffffc1a721u, 0x3fe33fffff70a372u, 0x3fe360000436e836u,
    0x3fe37ffffcbe9641u, 0x3fe39fffffb6d6cau, 0x3fe3c00004934fecu, 0x3fe3e00003f5cf7fu, 0x3fe4000005280ad9u,
    0x3fe42000049efb65u, 0x3fe440000035ccb6u, 0x3fe4600003346717u, 0x3fe4800003002575u, 0x3fe4a000055bf381u,
    0x3fe4c00004ce10e3u, 0x3fe4e000016c60e1u, 0x3fe4ffffff966f0au, 0x3fe520000076e6ebu, 0x3fe5400003d12d3bu,
    0x3fe55ffffce7fa8du, 0x3fe580000331b46au, 0x3fe59ffffc14848eu, 0x3fe5bffffb7cd395u, 0x3fe5e000000dcc40u,
    0x3fe6000002efd2fcu, 0x3fe61ffffeb8088au, 0x3fe6400000f3ca06u, 0x3fe65ffffe9ec2f4u, 0x3fe6800003d43966u,
    0x3fe69ffffab67783u, 0x3fe6bffffcb65f89u, 0x3fe6dffffc5609a9u, 0x3fe6fffffc4eef86u, 0x3fe72000004d98b3u,
    0x3fe73ffffc155075u, 0x3fe760000498c203u, 0x3fe77fffff1e5636u, 0x3fe7a0000226d45au, 0x3fe7c0000250a5aau,
    0x3fe7e0000482f82eu, 0x3fe800000205003eu, 0x3fe81ffffbf99411u, 0x3fe840000248e3a3u, 0x3fe860000145c157u,
    0x3fe88000022631b9u, 0x3fe8a000045f7828u, 0x3fe8bfffffc686cfu, 0x3fe8dffffd8644c6u, 0x3fe8fffffe4e7937u,
    0x3fe920000435251fu,
};

// The tangent at the point of the same row: the leading term of tan4's result up to 0.787, and
// part of the denominator above it.
constexpr std::array<std::uint64_t, 186> kTanValues{
    0x3fb0055796c4e240u, 0x3fb10668aab892b7u, 0x3fb2079bff547824u, 0x3fb308f35eb16c68u, 0x3fb40a71154999ccu,
    0x3fb50c17429bdd80u, 0x3fb60de7da80cc21u, 0x3fb70fe4b8c51beau, 0x3fb812101db54498u, 0x3fb9146c2a8d3727u,
    0x3fba16fad50e1050u, 0x3fbb19be7ae68517u, 0x3fbc1cb88369cd19u, 0x3fbd1febc11d7ef7u, 0x3fbe23598ee4d6b7u,
    0x3fbf2704ec9073e5u, 0x3fc01577bc30cc61u, 0x3fc0978d8279ac01u, 0x3fc119c544dfb2f7u, 0x3fc19c1fb9085a4bu,
    0x3fc21e9dee74bf2du, 0x3fc2a141550b313fu, 0x3fc3240aa75f76dfu, 0x3fc3a6fb13cc5db7u, 0x3fc42a13e25776bbu,
    0x3fc4ad55deb73404u, 0x3fc530c27d0ee307u, 0x3fc5b45a5db4347du, 0x3fc6381f13bf986au, 0x3fc6bc118ec85952u,
    0x3fc74032f298f6f7u, 0x3fc7c4846ca53abcu, 0x3fc84906df7d76adu, 0x3fc8cdbbd965f986u, 0x3fc952a428e173c7u,
    0x3fc9d7c14644d23cu, 0x3fca5d14096d76aau, 0x3fcae29dab60288du, 0x3fcb685fa221a96bu, 0x3fcbee5aecdf241fu,
    0x3fcc7490b3e92543u, 0x3fccfb020f59eab0u, 0x3fcd81b089e6844eu, 0x3fce089d27debf0du, 0x3fce8fc916dbc820u,
    0x3fcf173588b50424u, 0x3fcf9ee3fd21a40bu, 0x3fd0136ab7dbe15cu, 0x3fd05785aaad4f18u, 0x3fd09bc3660542d7u,
    0x3fd0e0249a195045u, 0x3fd124a9e2e7f24bu, 0x3fd16953e162ffe6u, 0x3fd1ae235f49508eu, 0x3fd1f318db2a9ba1u,
    0x3fd238350c41e3acu, 0x3fd27d78b2f6395eu, 0x3fd2c2e4618faabeu, 0x3fd30878d8583884u, 0x3fd34e36affdb6d8u,
    0x3fd3941ea95875bcu, 0x3fd3da31739845f5u, 0x3fd4206fdbc088f0u, 0x3fd466da6f23311du, 0x3fd4ad71e9282e6bu,
    0x3fd4f4371fa3f2d1u, 0x3fd53b2ab3ac333cu, 0x3fd5824d6e8ed9c2u, 0x3fd5c9a007446496u, 0x3fd61123564125f9u,
    0x3fd658d7e194a5d5u, 0x3fd6a0beb775b28du, 0x3fd6e8d865a66cfdu, 0x3fd73125c0556a7cu, 0x3fd779a792e2cfd0u,
    0x3fd7c25e9fb452edu, 0x3fd80b4bcfb4dab5u, 0x3fd8546fe007a9b6u, 0x3fd89dcba7fcf5cfu, 0x3fd8e75fec0ba5cfu,
    0x3fd9312d8bb822e9u, 0x3fd97b354bb9ad2au, 0x3fd9c5782771b601u, 0x3fda0ff6e0ea4a0bu, 0x3fda5ab2736bf579u,
    0x3fdaa5ab9fb6e3d0u, 0x3fdaf0e35176c7e4u, 0x3fdb3c5a77071224u, 0x3fdb8811e725782eu, 0x3fdbd40a97b086f3u,
    0x3fdc20457d9a3b8au, 0x3fdc6cc37b8d45e6u, 0x3fdcb985a27e8d37u, 0x3fdd068cc3e50155u, 0x3fdd53d9c49d6627u,
    0x3fdda16de4e81013u, 0x3fddef49eac018f0u, 0x3fde3d6eea0c7070u, 0x3fde8bddf36a8b1bu, 0x3fdeda97e0c60d10u,
    0x3fdf299defb3e44bu, 0x3fdf78f117139490u, 0x3fdfc892638f49e8u, 0x3fe00c417c6ab019u, 0x3fe03461f6b883cfu,
    0x3fe05cab191db8e8u, 0x3fe0851d95fb54f0u, 0x3fe0adb9dc7b54f9u, 0x3fe0d68092550a8du, 0x3fe0ff7245cb4374u,
    0x3fe1288f944dd508u, 0x3fe151d913750f3eu, 0x3fe17b4f598944cau, 0x3fe1a4f307d83d47u, 0x3fe1cec4b8a6a382u,
    0x3fe1f8c5114eb8beu, 0x3fe222f4abeccecbu, 0x3fe24d543f99efe8u, 0x3fe277e4598e35d0u, 0x3fe2a2a5b6bc3986u,
    0x3fe2cd9902a59f1eu, 0x3fe2f8bedf0a67c2u, 0x3fe3241808fcc7bfu, 0x3fe34fa52471618bu, 0x3fe37b66f7579056u,
    0x3fe3a75e290cc78cu, 0x3fe3d38b85b4e4a4u, 0x3fe3ffefbf3cee2fu, 0x3fe42c8b9c27900cu, 0x3fe4595fe11975cau,
    0x3fe4866d4d224131u, 0x3fe4b3b498b7d010u, 0x3fe4e136b64540d1u, 0x3fe50ef452bffd96u, 0x3fe53cee3e2f4e0du,
    0x3fe56b256c1a2470u, 0x3fe5999a9beaaaa1u, 0x3fe5c84eafe0e564u, 0x3fe5f74282191d64u, 0x3fe62676fde6ccffu,
    0x3fe655ecee9ffdafu, 0x3fe685a55e67a1e1u, 0x3fe6b5a12cc07d75u, 0x3fe6e5e13e59def6u, 0x3fe7166691ab4c3eu,
    0x3fe7473218af3b9du, 0x3fe77844cb4ff1e5u, 0x3fe7a99fba258778u, 0x3fe7db43d836768fu, 0x3fe80d3235edeefau,
    0x3fe83f6bd67dc1a8u, 0x3fe871f1ca0aaf31u, 0x3fe8a4c52bff2daeu, 0x3fe8d7e7175651e8u, 0x3fe90b58a976ed56u,
    0x3fe93f1af03a3a09u, 0x3fe9732f38e83134u, 0x3fe9a7968471b489u, 0x3fe9dc5224a8b955u, 0x3fea11634df5b93eu,
    0x3fea46cb30d16323u, 0x3fea7c8b053920c0u, 0x3feab2a428a1911au, 0x3feae917d4ce7239u, 0x3feb1fe7708b998au,
    0x3feb57142e575464u, 0x3feb8e9f981efd2fu, 0x3febc68afaed6ff1u, 0x3febfed7c62205feu, 0x3fec3787716968adu,
    0x3fec709b5ec6fd4eu, 0x3fecaa15323d08c1u, 0x3fece3f64147c12cu, 0x3fed1e404120eb7fu, 0x3fed58f4b112a1e1u,
    0x3fed94153576bdf0u, 0x3fedcfa364d69ff7u, 0x3fee0ba0ebf98f51u, 0x3fee480f9bb7f565u, 0x3fee84f10a10b3abu,
    0x3feec2470be1f047u, 0x3fef00136c45ba1cu, 0x3fef3e57f03c824bu, 0x3fef7d168774261du, 0x3fefbc511a99a641u,
    0x3feffc099eb22390u,
};

// The cotangent at the point of the same row. Having it ready leaves tan4 with a single division,
// the one for q.
constexpr std::array<std::uint64_t, 186> kCotValues{
    0x402ff554628127b7u, 0x402e12c7be3fdf74u, 0x402c65c5de853633u, 0x402ae5dae56be74fu, 0x40298c43046b7352u,
    0x4028538491b5d674u, 0x40273724ef21a2a7u, 0x40263370fae562ffu, 0x402545530e7eab5cu, 0x40246a33fd57f3fdu,
    0x40239fe2c5537a96u, 0x4022e4813637e946u, 0x4022367617aef223u, 0x4021945fb8e43d4eu, 0x4020fd0c76195d5fu,
    0x40206f713020200fu, 0x401fd549d6564a88u, 0x401edbb59294bc03u, 0x401df0bb067d8e18u, 0x401d131a71ce3629u,
    0x401c41b6ff0cd655u, 0x401b7b921702e6d2u, 0x401abfc8fcb6409du, 0x401a0d8f8ed5320du, 0x4019642dfa84c2bcu,
    0x4018c2fef86e9035u, 0x4018296c370caf35u, 0x401796ee52190c0eu, 0x40170b092d2255fdu, 0x4016854c62cf2268u,
    0x401605511f4f84a9u, 0x40158ab94809d175u, 0x4015152edd2b30a6u, 0x4014a46251b74296u, 0x4014380b17b59ebdu,
    0x4013cfe5cb1eabd5u, 0x40136bb4b3723db0u, 0x40130b3e783071d7u, 0x4012ae4dd8c0747du, 0x401254b1c6fad63bu,
    0x4011fe3c9a62c035u, 0x4011aac3e956a631u, 0x40115a1ff391268du, 0x40110c2bfbc84740u, 0x4010c0c5a00ca48eu,
    0x401077ccbe02169au, 0x401031231ee7ffe8u, 0x400fd95977d559e5u, 0x400f549e2675d182u, 0x400ed3e2df3f5fecu,
    0x400e56f8fa68f2c8u, 0x400dddb4bffe633fu, 0x400d67ed0311d5d5u, 0x400cf57ab8708266u, 0x400c86398d11009eu,
    0x400c1a06e02be47cu, 0x400bb0c1f2fe9a85u, 0x400b4a4c190b18dfu, 0x400ae6880cd82bc2u, 0x400a855a5270fc15u,
    0x400a26a8aa9502b6u, 0x4009ca5a4d2573a0u, 0x400970579344e33au, 0x4009188a5aa612eau, 0x4008c2dd641e643du,
    0x40086f3c6072f821u, 0x40081d943da56692u, 0x4007cdd2a8add00fu, 0x40077fe6444588ebu, 0x400733be6281a765u,
    0x4006e94b73b47d1fu, 0x4006a07e15b6ec28u, 0x400659481c701269u, 0x4006139bbaae9d02u, 0x4005cf6bcae0882bu,
    0x40058cabc561f1cdu, 0x40054b4f8d3ca5d3u, 0x40050b4bb3b22176u, 0x4004cc953159cbe1u, 0x40048f218731eeeau,
    0x400452e69170a729u, 0x400417daae924e7fu, 0x4003ddf478855799u, 0x4003a52b189a0989u, 0x40036d75e9244ca6u,
    0x400336ccc9089cb7u, 0x40030127cb0b9506u, 0x4002cc7f50d75ec7u, 0x400298cc18fbfb37u, 0x40026607154de04bu,
    0x400234297e60bfbbu, 0x4002032cdb1ace69u, 0x4001d30ad4459a2bu, 0x4001a3bd775034ddu, 0x4001753efe18066au,
    0x40014789a38ea052u, 0x40011a9820b8be0cu, 0x4000ee6532f46ccdu, 0x4000c2ebcac73476u, 0x40009827251c7836u,
    0x40006e1274e459f5u, 0x400044a93e737e94u, 0x40001be7231057a5u, 0x3fffe78fbf612660u, 0x3fff988ebc05a87cu,
    0x3fff4ac37bcfe6beu, 0x3ffefe26144ca408u, 0x3ffeb2af5ebe52a7u, 0x3ffe68580d71fdf0u, 0x3ffe1f193cce5040u,
    0x3ffdd6ec298b874du, 0x3ffd8fca5806a27eu, 0x3ffd49ad82532170u, 0x3ffd048f851bffebu, 0x3ffcc06a7c519db6u,
    0x3ffc7d38a34d6786u, 0x3ffc3af477342ac4u, 0x3ffbf99875f54fabu, 0x3ffbb91f8addd186u, 0x3ffb79848301646du,
    0x3ffb3ac2705219bfu, 0x3ffafcd49ab8ae2au, 0x3ffabfb6497b9a36u, 0x3ffa83630d26d117u, 0x3ffa47d66b4cf4b1u,
    0x3ffa0d0c36c21315u, 0x3ff9d30032f2ecefu, 0x3ff999ae6770fed8u, 0x3ff96112e0d9f1acu, 0x3ff92929cdaa4e80u,
    0x3ff8f1ef815c34e8u, 0x3ff8bb6073e7ffa1u, 0x3ff88578f4374938u, 0x3ff85035c0042c06u, 0x3ff81b938542df07u,
    0x3ff7e78ee422ea70u, 0x3ff7b424d18fe9b3u, 0x3ff78152338db8d4u, 0x3ff74f141122bcaeu, 0x3ff71d677644252cu,
    0x3ff6ec49a6fc0515u, 0x3ff6bbb7bc2ae969u, 0x3ff68baf10b02ef8u, 0x3ff65c2d0e61500fu, 0x3ff62d2f19f01c90u,
    0x3ff5feb2b86465e4u, 0x3ff5d0b57c455428u, 0x3ff5a334f4392254u, 0x3ff5762edcf97e0cu, 0x3ff549a0ea46e31fu,
    0x3ff51d88ed82bcc4u, 0x3ff4f1e4bdacbf16u, 0x3ff4c6b23917657eu, 0x3ff49bef4f459b05u, 0x3ff47199fdf24af4u,
    0x3ff447b05f13234bu, 0x3ff41e3068d8b41bu, 0x3ff3f5185de3aa73u, 0x3ff3cc664f8fff15u, 0x3ff3a41875853228u,
    0x3ff37c2d187962aeu, 0x3ff354a2891769a9u, 0x3ff32d770a6f0a4au, 0x3ff306a90751a948u, 0x3ff2e036d7a153c7u,
    0x3ff2ba1f05006cb6u, 0x3ff2945fe948d9f7u, 0x3ff26ef81533411eu, 0x3ff249e60e70978cu, 0x3ff2252861be7751u,
    0x3ff200bdb5d53311u, 0x3ff1dca493433f65u, 0x3ff1b8dbbfe294a8u, 0x3ff19561d15f8278u, 0x3ff172358a59d565u,
    0x3ff14f55a22a1c5bu, 0x3ff12cc0e37eb26fu, 0x3ff10a7616ddd5d6u, 0x3ff0e873fb84e05cu, 0x3ff0c6b97cbd7b1eu,
    0x3ff0a5456d0b3ee6u, 0x3ff08416af2a0f09u, 0x3ff0632c33502220u, 0x3ff04284dd5b3019u, 0x3ff0221f9f69840bu,
    0x3ff001fb6f7c51e8u,
};

// ---- tan -------------------------------------------------------------------

constexpr std::uint64_t kTanLowest = 0x3e4b096c00000000u;  // 1.259e-8: at or below it tan x is x
// Compared with <=, so an argument equal to it still takes the polynomial. Just above it 256 x
// 0.0608 - 15.5 is about 0.07, which truncates to row 0, so the table takes over without a gap.
constexpr std::uint64_t kTanSmall = 0x3faf212d00000000u;   // 0.0608: the polynomial up to here
// Compared with >, so the bound itself is still looked up directly: 256 x 0.787 - 15.5 is 185.97,
// which truncates to row 185, the last one. Past the bound x 2/pi exceeds 0.501 and rounds to 1,
// which the cotangent form depends on.
constexpr std::uint64_t kTanTable = 0x3fe92f1a00000000u;   // 0.787: the table itself up to here
constexpr double kTanHighest = 1.5;                        // the reduction's quotient is 1, its remainder past 0.0608
// The odd polynomial's coefficients d3 .. d11.
constexpr std::array<std::uint64_t, 5> kTanOdd{0x3fd5555555555555u, 0x3fc11111111107c6u, 0x3faba1ba1cdb8745u,
                                               0x3f9664ed49cfc666u, 0x3f82385a3cf2e4eau};
// The table's correction z + z^3 (e0 + e1 z^2).
constexpr std::uint64_t kTanE0 = 0x3fd5555555554dbdu;
// Two terms are enough because the rows lie about 1/256 apart, which keeps |z| to about 1/512; the
// next term of the tangent series, in z^7, is then about 2^-58 of z.
constexpr std::uint64_t kTanE1 = 0x3fc11112e0a6b45fu;
// The row of an argument: trunc(256 w - 15.5).
constexpr double kTanRowScale = 256.0;
// The half in -15.5 turns the truncation into rounding to the nearest row: w = 0.5 gives 112.5 and
// row 112, whose point lies by 128/256, while w = 0.503 gives 113.27 and row 113, by 129/256.
constexpr double kTanRowOffset = -15.5;
// 2 / pi, the rounding constant 1.5 x 2^52 and pi / 2 in three parts.
constexpr std::uint64_t kTwoOverPi = 0x3fe45f306dc9c883u;
// Doubles of this size are 1 apart, so adding it rounds the quotient to an integer. Subtracting it
// again gives that integer as a double, while the low bits of the sum hold it in binary, which is
// where sincos4 reads its quadrant. Both uses assume the default round-to-nearest mode.
constexpr std::uint64_t kToInt = 0x4338000000000000u;
// The first part lies above pi/2 and the other two are negative, so the later fused subtractions
// give back what the first took too much. The parts must be applied from the largest down, so that
// the large cancellation comes first.
constexpr std::uint64_t kHalfPi1 = 0x3ff921fb58000000u;
constexpr std::uint64_t kHalfPi2 = 0xbe4dde973c000000u;
constexpr std::uint64_t kHalfPi3 = 0xbc8cb3b399d747f2u;

// Takes a constant as its bit pattern, so that every lane holds precisely the stored double with
// no decimal conversion in between.
[[gnu::target("avx2")]] inline __m256d splat(std::uint64_t bits) noexcept {
  return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)));
}

// The blend instruction wants the value for clear lanes first, hence the swapped arguments. It
// looks only at the top bit of each lane, so a mask must carry its answer there, as the full-lane
// compare results used here do.
[[gnu::target("avx2")]] inline __m256d select(__m256d mask, __m256d yes, __m256d no) noexcept {
  return _mm256_blendv_pd(no, yes, mask);
}

// Reads table[row] for four 32-bit rows, the scale of 8 being the size of an entry. Nothing is
// bounds-checked here: each row must already lie in 0 .. 185, which the clamp in tan4 ensures.
[[gnu::target("avx2")]] inline __m256d gather(const std::array<std::uint64_t, 186>& table, __m128i row) noexcept {
  // With every mask lane set all four entries are loaded, and the zero source operand never shows
  // in the result.
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), reinterpret_cast<const double*>(table.data()), row, all, 8);
}

// Four arguments in (1.259e-8, 1.5]. Up to 0.0608: x + x^3 P(x^2), the
// polynomial by fused multiply-adds. Up to 0.787: from the row of w, z = w -
// point, pz = z + z^3 (e0 + e1 z^2), tangent + pz (tangent + cotangent) /
// (cotangent - pz). Above: a = x - pi/2 in three fused parts with its
// error da, the row of -a, z = (-a - point) - da, and the cotangent form
// cotangent - pz (tangent + cotangent) / (pz + tangent), which is tan x for
// the quotient 1 the library rounds x 2/pi to.
[[gnu::target("avx2,fma")]] __m256d tan4(__m256d x) noexcept {
  // The polynomial.
  const __m256d x2 = _mm256_mul_pd(x, x);
  // Horner's scheme in x^2, from d11 down to d3.
  __m256d t2 = _mm256_fmadd_pd(x2, splat(kTanOdd[4]), splat(kTanOdd[3]));
  t2 = _mm256_fmadd_pd(x2, t2, splat(kTanOdd[2]));
  t2 = _mm256_fmadd_pd(x2, t2, splat(kTanOdd[1]));
  t2 = _mm256_fmadd_pd(x2, t2, splat(kTanOdd[0]));
  // The fused step adds x last, so the leading term meets the small x^3 P(x^2) in a single
  // rounding.
  const __m256d small = _mm256_fmadd_pd(_mm256_mul_pd(x, x2), t2, x);
  // An ordered compare: a NaN lane is false here and goes on to the table path, where the row
  // clamp keeps its lookups inside the arrays.
  const __m256d polynomial = _mm256_cmp_pd(x, splat(kTanSmall), _CMP_LE_OQ);
  // Every lane in the polynomial's range (low cutoffs at high rates): the
  // table's forms are not needed.
  if (_mm256_movemask_pd(polynomial) == 0xf) return small;

  // The reduction by pi/2 with the quotient the library finds.
  const __m256d to_int = splat(kToInt);
  // For x in (0.787, 1.5] the product lies between 0.501 and 0.955 and rounds to 1. Smaller lanes
  // get a quotient and remainder too, but those are not selected.
  const __m256d t = _mm256_fmadd_pd(x, splat(kTwoOverPi), to_int);
  const __m256d xn = _mm256_sub_pd(t, to_int);
  // For x = 1.2 the quotient is 1 and the three steps lead to a = 1.2 - 1.570796 = -0.370796.
  __m256d t1 = _mm256_fnmadd_pd(xn, splat(kHalfPi1), x);
  t1 = _mm256_fnmadd_pd(xn, splat(kHalfPi2), t1);
  const __m256d a = _mm256_fnmadd_pd(xn, splat(kHalfPi3), t1);
  // t1 - a recovers what the subtraction kept, and taking the third part off again leaves what the
  // rounding of a dropped. Without da that error would pass straight into z.
  const __m256d da = _mm256_fnmadd_pd(xn, splat(kHalfPi3), _mm256_sub_pd(t1, a));
  const __m256d sign = _mm256_set1_pd(-0.0);
  // For a reduced argument a is negative, as x <= 1.5 lies below pi/2. So -a is the angle pi/2 -
  // x, between 0.0708 and 0.784 and therefore inside the table. Its error has to be negated along
  // with it.
  const __m256d ya = _mm256_xor_pd(a, sign);
  const __m256d yya = _mm256_xor_pd(da, sign);

  // The table, at w itself or at the remainder.
  const __m256d reduced = _mm256_cmp_pd(x, splat(kTanTable), _CMP_GT_OQ);
  // One lookup serves both branches: lanes up to 0.787 look up x itself, the others pi/2 - x.
  const __m256d w = select(reduced, ya, x);
  // x = 1.2 has w = 0.370796, so 256 w - 15.5 = 79.42 and the row is 79. Covered arguments stay
  // within 0 .. 185 by themselves. The clamp is for the other lanes, which are computed along with
  // them: a NaN or a huge value converts to the lowest int and is raised to row 0, so no gather
  // reads outside the arrays.
  const __m128i row = _mm_min_epi32(_mm_max_epi32(_mm256_cvttpd_epi32(_mm256_fmadd_pd(w, _mm256_set1_pd(kTanRowScale),
                                                                                      _mm256_set1_pd(kTanRowOffset))),
                                                  _mm_setzero_si128()),
                                    _mm_set1_epi32(static_cast<int>(kTanPoints.size() - 1)));
  const __m256d point = gather(kTanPoints, row);
  const __m256d tangent = gather(kTanValues, row);
  const __m256d cotangent = gather(kCotValues, row);
  // w and its point are so close that this difference is exact for covered arguments. The error
  // term is added in the reduced lanes only, where w itself was rounded; elsewhere w is the
  // argument and has no error to correct.
  const __m256d z0 = _mm256_sub_pd(w, point);
  const __m256d z = select(reduced, _mm256_add_pd(z0, yya), z0);
  const __m256d z2 = _mm256_mul_pd(z, z);
  // pz stands for tan z, the tangent of the short step from the row's point to w.
  const __m256d pz = _mm256_fmadd_pd(_mm256_mul_pd(z, z2), _mm256_fmadd_pd(z2, splat(kTanE1), splat(kTanE0)), z);
  // With T and C the row's tangent and cotangent, T C = 1 turns the addition formula into tan(p +
  // z) = T + pz (T + C) / (C - pz) and cot(p + z) = C - pz (T + C) / (pz + T). Both share this
  // numerator; the denominator and the last sum depend on the branch.
  const __m256d numerator = _mm256_mul_pd(_mm256_add_pd(tangent, cotangent), pz);
  // Neither denominator comes near zero for a covered argument: the tangent is at least about 0.06
  // and the cotangent about 1, while |pz| is about 0.002 at most.
  const __m256d denominator = select(reduced, _mm256_add_pd(pz, tangent), _mm256_sub_pd(cotangent, pz));
  const __m256d q = _mm256_div_pd(numerator, denominator);
  // q is a correction to a table value, so its own rounding errors weigh less in the sum. The
  // reduced lanes yield the cotangent of pi/2 - x, which is tan x.
  const __m256d tabled = select(reduced, _mm256_sub_pd(cotangent, q), _mm256_add_pd(q, tangent));

  // Lanes in the polynomial's range went through the table as well when another lane needed it;
  // that value is dropped here.
  return select(polynomial, small, tabled);
}

// ---- exp2 ------------------------------------------------------------------

constexpr std::uint64_t kExp2Tiny = 0x3c9u;                // (bits >> 52) & 0x7ff below it: |x| < 2^-54, 1 + x
// Below 512 the factor 2^(k/128) stays between 2^-512 and 2^512, so the integer arithmetic on the
// exponent in exp2_4 cannot leave the normal range. Larger arguments are reported as uncovered by
// exp2_group.
constexpr std::uint64_t kExp2Top = 0x408u;                 // from it on: |x| >= 512, infinities, NaN
// Doubles of this size are 1/128 apart, so adding it rounds x to a multiple of 1/128 and leaves k
// in the low bits of the sum.
constexpr std::uint64_t kExp2Shift = 0x42c8000000000000u;  // 1.5 x 2^52 / 128
// C1 .. C5 of the series for 2^r - 1, with |r| at most 1/256; C1 is ln 2.
constexpr std::array<std::uint64_t, 5> kExp2Poly{0x3fe62e42fefa39efu, 0x3fcebfbdff82c424u, 0x3fac6b08d70cf4b5u,
                                                 0x3f83b2abd24650ccu, 0x3f55d7e09b4e3a84u};

// Four arguments: x = k/128 + r, 2^(k/128) = scale (1 + tail) from the
// table, tmp = (tail + C1 r) + r^2 (C2 + C3 r) + r^4 (C4 + C5 r) and scale
// + scale tmp, each product and sum rounded on its own; 1 + x for the tiny.
[[gnu::target("avx2")]] __m256d exp2_4(__m256d x) noexcept {
  const __m256d shift = splat(kExp2Shift);
  const __m256d kd_shifted = _mm256_add_pd(x, shift);
  const __m256i ki = _mm256_castpd_si256(kd_shifted);
  const __m256d kd = _mm256_sub_pd(kd_shifted, shift);
  // The remainder is exact for covered arguments. x = 1.3 gives k = 166 (1.3 x 128 = 166.4), kd =
  // 1.296875 and r = 0.003125.
  const __m256d r = _mm256_sub_pd(x, kd);
  // The low seven bits of k pick the pair, and the shift doubles the number because a pair takes
  // two entries: k = 166 gives 38 and index 76. Negative k works as well, since its low bits are
  // in two's complement: k = -64 gives 64.
  const __m256i index = _mm256_slli_epi64(_mm256_and_si256(ki, _mm256_set1_epi64x(127)), 1);
  const auto* table = reinterpret_cast<const long long*>(kExp2Table.data());
  const __m256d tail = _mm256_castsi256_pd(_mm256_i64gather_epi64(table, index, 8));
  const __m256i bits = _mm256_i64gather_epi64(table + 1, index, 8);
  // The table holds the bits less i << 45, so adding k << 45 puts i back and turns the rest of k,
  // a multiple of 128, into a change of the exponent. For x = 1.5, k = 192 and i = 64: the surplus
  // 128 << 45 is 2^52, one step of the exponent, which gives 2 x 2^0.5. The high bits that the
  // shift constant left in ki fall off the top.
  const __m256d scale = _mm256_castsi256_pd(_mm256_add_epi64(bits, _mm256_slli_epi64(ki, 45)));
  const __m256d r2 = _mm256_mul_pd(r, r);
  // Products and sums stay separate, and the function's target leaves FMA out: a fused step rounds
  // once where this sequence rounds twice and could change the last bit.
  const __m256d low = _mm256_add_pd(tail, _mm256_mul_pd(r, splat(kExp2Poly[0])));
  const __m256d middle = _mm256_mul_pd(_mm256_add_pd(splat(kExp2Poly[1]), _mm256_mul_pd(r, splat(kExp2Poly[2]))), r2);
  const __m256d high =
      _mm256_mul_pd(_mm256_add_pd(splat(kExp2Poly[3]), _mm256_mul_pd(r, splat(kExp2Poly[4]))), _mm256_mul_pd(r2, r2));
  // The order middle + low, then high, decides the rounding and is not free to change.
  const __m256d tmp = _mm256_add_pd(_mm256_add_pd(middle, low), high);
  const __m256d y = _mm256_add_pd(scale, _mm256_mul_pd(scale, tmp));
  // Masking removes the sign, so the test below is on |x|. Zeros and subnormals have exponent
  // field 0 and therefore count as tiny; 1 + x gives 1 for both zeros.
  const __m256i top = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52), _mm256_set1_epi64x(0x7ff));
  const __m256d tiny = _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(kExp2Tiny), top));
  return _mm256_blendv_pd(y, _mm256_add_pd(x, _mm256_set1_pd(1.0)), tiny);
}

// ---- sin -------------------------------------------------------------------
// The library's sine and cosine table: for x = i/128, i in [0, 110), the
// row (sin x, its tail, cos x, its tail).
alignas(64) constexpr std::array<std::uint64_t, 440> kSinCosTable{
    0x0000000000000000u, 0x0000000000000000u, 0x3ff0000000000000u, 0x0000000000000000u, 0x3f7fffeaaaaeeeefu,
    0xbc1e45e2ec67b77cu, 0x3fefffc000155552u, 0x3c8f4a01a0196daeu, 0x3f8fffaaaaeeeed5u, 0xbc02ab639a9f0777u,
    0x3fefff000155549fu, 0x3c828a28a03a5ef3u, 0x3f97ff7001033255u, 0x3bfefe2b51527336u, 0x3feffdc006bff7e6u,
    0x3c8ae6dae86977bdu, 0x3f9ffeaaaeeee86fu, 0xbc3cd406fb224ae2u, 0x3feffc00155527d3u, 0xbc83b54492d89b5bu,
    0x3fa3feb2b12d45d5u, 0x3c34ec54203d1c11u, 0x3feff9c03414a7bau, 0x3c6991f4be6c59bfu, 0x3fa7fdc01032fba9u,
    0xbc4599bdf46e997au, 0x3feff7006bfdf99fu, 0xbc78b3b560648d5fu, 0x3fabfc6d78586dacu, 0x3c18e4fd03dbf236u,
    0x3feff3c0c8103a31u, 0x3c74856dbddc0e66u, 0x3faffaaaeeed4edbu, 0xbc42d16d32684b69u, 0x3feff0015549f4d3u,
    0x3c8328387b99426fu, 0x3fb1fc343d808befu, 0xbc5f3d32e6f3be4fu, 0x3fefebc222a8ef9fu, 0x3c57934934f54c77u,
    0x3fb3facb12d1755bu, 0xbc5921915299468cu, 0x3fefe7034129ef6fu, 0xbc6cbf4337c96f97u, 0x3fb5f911fd10b737u,
    0xbc50184f02be9102u, 0x3fefe1c4c3c873ebu, 0xbc35a9c9057c4a02u, 0x3fb7f701032550e4u, 0x3c3afc2d1800501au,
    0x3fefdc06bf7e6b9bu, 0x3c831902b535f8dbu, 0x3fb9f4902d55d1f9u, 0x3c52696d7eac1dc1u, 0x3fefd5c94b43e000u,
    0xbc62e768cb4f92f9u, 0x3fbbf1b78568391du, 0x3c5e91841dea4cc8u, 0x3fefcf0c800e99b1u, 0x3c6ea3d786d186acu,
    0x3fbdee6f16c1cce6u, 0xbc450f8e2fb71673u, 0x3fefc7d078d1bc88u, 0x3c8075d2447db685u, 0x3fbfeaaeee86ee36u,
    0xbc4afcb2bcc6f03bu, 0x3fefc015527d5bd3u, 0x3c8b68f35094efb8u, 0x3fc0f3378ddd71d1u, 0x3c6d8468724f0f9eu,
    0x3fefb7db2bfe0695u, 0x3c821dadf4f65ab1u, 0x3fc1f0d3d7afceafu, 0xbc66ef95099769a5u, 0x3fefaf22263c4bd3u,
    0xbc552ace133a2769u, 0x3fc2ee285e4ab88fu, 0xbc6e4d0f05dee058u, 0x3fefa5ea641c36f2u, 0x3c404da6ed17cc7cu,
    0x3fc3eb312c5d66cbu, 0x3c647d666b66cb91u, 0x3fef9c340a7cc428u, 0x3c8c5b6b063b7462u, 0x3fc4e7ea4dc5f27bu,
    0x3c5949db2ac072fcu, 0x3fef91ff40374d01u, 0xbc67d03f4d3a9e4cu, 0x3fc5e44fcfa126f3u, 0xbc66f443063f89b6u,
    0x3fef874c2e1eecf6u, 0xbc8c6514e1332b16u, 0x3fc6e05dc05a4d4cu, 0xbbd32c5c8b81c940u, 0x3fef7c1afeffde24u,
    0xbc78f55bc47540b1u, 0x3fc7dc102fbaf2b5u, 0x3c45ab50e23c97c3u, 0x3fef706bdf9ece1cu, 0xbc8698c80c36dcb4u,
    0x3fc8d7632efaa944u, 0xbc620fa262cbb953u, 0x3fef643efeb82acdu, 0x3c76b00ac1fe28acu, 0x3fc9d252d0cec312u,
    0x3c59c43d80b1137du, 0x3fef57948cff6797u, 0x3c6e3a0d3e03b1d5u, 0x3fcaccdb297a0765u, 0xbc59883b57d6cdebu,
    0x3fef4a6cbd1e3a79u, 0x3c813df0edaebb57u, 0x3fcbc6f84edc6199u, 0x3c69c1a56a7b0cabu, 0x3fef3cc7c3b3d16eu,
    0xbc621a3ad28a3494u, 0x3fccc0a6588289a3u, 0xbc6868d09bc87c6bu, 0x3fef2ea5d753ffedu, 0x3c8cc4215f56d583u,
    0x3fcdb9e15fb5a5d0u, 0xbc632e20d6cc6fc2u, 0x3fef20073086649fu, 0x3c7b940416c1984bu, 0x3fceb2a57f8ae5a3u,
    0xbc60be06af572cebu, 0x3fef10ec09c5873bu, 0x3c8d9072762c1283u, 0x3fcfaaeed4f31577u, 0xbc615d88508e32b8u,
    0x3fef01549f7deea1u, 0x3c8d3c1e99e5cafdu, 0x3fd0515cbf65155cu, 0xbc79b8c29dfd8ec8u, 0x3feef141300d2f26u,
    0xbc82aa1b08ded372u, 0x3fd0cd00cef36436u, 0xbc79fb0a0c93e2b5u, 0x3feee0b1fbc0f11cu, 0xbc4bfd2380bbc3b1u,
    0x3fd14861aa94ddebu, 0xbc6be881b5b615a4u, 0x3feecfa744d5efa1u, 0xbc556d0a4af541d0u, 0x3fd1c37d64c6b876u,
    0x3c746076fe0dcff5u, 0x3feebe214f76efa8u, 0xbc802f9f12ba543eu, 0x3fd23e52111aaf36u, 0xbc74f080334eff18u,
    0x3feeac2061bbaf4fu, 0x3c62c1d53e94658du, 0x3fd2b8ddc43eb49fu, 0x3c61553899f2d807u, 0x3fee99a4c3a7cd83u,
    0xbc82264b1bc53ce8u, 0x3fd3331e94049f87u, 0x3c7e0cb6b40c302cu, 0x3fee86aebf29a9edu, 0x3c89397afdbb58a7u,
    0x3fd3ad129769d3d8u, 0x3c003d5504878398u, 0x3fee733ea0193d40u, 0xbc86428b3546ce13u, 0x3fd426b7e69ee697u,
    0xbc7f09c75705c59fu, 0x3fee5f54b436e9d0u, 0x3c87eb0fd02fc8bcu, 0x3fd4a00c9b0f3d20u, 0x3c7823ba6bb08eadu,
    0x3fee4af14b2a449cu, 0xbc868ca02e8a6833u, 0x3fd5190ecf68a77au, 0x3c7b357155eef0f3u, 0x3fee3614b680d6a5u,
    0xbc727793aa015237u, 0x3fd591bc9fa2f597u, 0x3c67c74bac3fe0cbu, 0x3fee20bf49acd6c1u, 0xbc5660aec7ef636cu,
    0x3fd60a1429078775u, 0x3c5b1fd80ba89133u, 0x3fee0af15a03dbceu, 0x3c5fe8e702771ae6u, 0x3fd682138a38d7f7u,
    0xbc7d889202444aadu, 0x3fedf4ab3ebd875eu, 0xbc8e2d8a7e6736c4u, 0x3fd6f9b8e33a0255u, 0x3c742bc14ee9da0du,
    0x3feddded50f228d6u, 0xbc6e80c8d42ba2bfu, 0x3fd7710255764214u, 0xbc66ead7314bb6ceu, 0x3fedc6b7eb995912u,
    0x3c54b364776dcd35u, 0x3fd7e7ee03c86d4eu, 0xbc7b63bcdabf5af2u, 0x3fedaf0b6b888e83u, 0x3c8a249e2b5e5ceau,
    0x3fd85e7a12826949u, 0x3c78a40e9b5face0u, 0x3fed96e82f71a9dcu, 0x3c8ff61bd5d2039du, 0x3fd8d4a4a774992fu,
    0x3c744a02ea766326u, 0x3fed7e4e97e17b4au, 0xbc63b770352bed94u, 0x3fd94a6be9f546c5u, 0xbc769ce13e683f58u,
    0x3fed653f073e4040u, 0xbc876236434bec37u, 0x3fd9bfce02e80510u, 0x3c709e39a320b0a4u, 0x3fed4bb9e1c619e0u,
    0x3c8f34bb77858f61u, 0x3fda34c91cc50ccau, 0xbc5a310e3b50cecdu, 0x3fed31bf8d8d7c06u, 0x3c7e60dd3089cbddu,
    0x3fdaa95b63a09277u, 0xbc66293eb13c0381u, 0x3fed1750727d94f0u, 0x3c80d52b1ec1a48eu, 0x3fdb1d8305321617u,
    0xbc7ae242cb99f519u, 0x3fecfc6cfa52ad9fu, 0x3c88b5b5508f2a0du, 0x3fdb913e30dbac43u, 0xbc7e38ad2f6c3ff1u,
    0x3fece115909a82e5u, 0x3c81f139bb31109au, 0x3fdc048b17b140a3u, 0x3c619fe6757e9fa7u, 0x3fecc54aa2b2972eu,
    0x3c64ee162ba83a98u, 0x3fdc7767ec7fd19eu, 0xbc5eb14d1a3d5826u, 0x3feca90c9fc67d0bu, 0xbc646a81485e3462u,
    0x3fdce9d2e3d4a51fu, 0xbc62fc8a12dae298u, 0x3fec8c5bf8ce1a84u, 0x3c7ab3d1a1590123u, 0x3fdd5bca34047661u,
    0x3c728a44a75fc29cu, 0x3fec6f39208be53bu, 0xbc8741dbfbaadb42u, 0x3fddcd4c15329c9au, 0x3c70d4c6e171fd9au,
    0x3fec51a48b8b175eu, 0xbc61bbb43b9aa880u, 0x3fde3e56c1582a69u, 0xbc50a4821099f88fu, 0x3fec339eb01ddd81u,
    0xbc8caaf5ee82c5c0u, 0x3fdeaee8744b05f0u, 0xbc5789b43c9b027du, 0x3fec1528065b7d50u, 0xbc8892111312e828u,
    0x3fdf1eff6bc4f97bu, 0x3c717212f8a7525cu, 0x3febf641081e7536u, 0x3c8b7bd71628a9a1u, 0x3fdf8e99e76abc97u,
    0x3c59d950af2d00a3u, 0x3febd6ea310294f5u, 0x3c731bbcc88c109du, 0x3fdffdb628d2f57au, 0x3c6f4a992e905b6au,
    0x3febb723fe630f32u, 0x3c772bd2452d0a39u, 0x3fe0362939c69955u, 0xbc82d8cd78397b01u, 0x3feb96eeef58840eu,
    0x3c545a3cc78fade0u, 0x3fe06d3686946e5bu, 0x3c83f5ae4538ff1bu, 0x3feb764b84b704c2u, 0xbc8f5848c21b389bu,
    0x3fe0a4021e9e1001u, 0xbc86f643a13914f6u, 0x3feb553a410c104eu, 0x3c58ff7947027a16u, 0x3fe0da8b26b5672eu,
    0xbc8a58def0bee909u, 0x3feb33bba89c8948u, 0x3c8ea6a51d1f6ca9u, 0x3fe110d0c4b69c3bu, 0x3c8d918998809981u,
    0x3feb11d04162a4c6u, 0x3c71dd561efbc0c2u, 0x3fe146d21f8b7f82u, 0x3c7bf9535e2739a8u, 0x3feaef78930bd275u,
    0xbc7f836279746f94u, 0x3fe17c8e5f2eedb0u, 0x3c635e57102e2488u, 0x3feaccb526f69de5u, 0x3c88fb6a8dd6b6ccu,
    0x3fe1b204acb02fddu, 0xbc5f190c70cbb5ffu, 0x3feaa98688308913u, 0xbc0b83d607cd5070u, 0x3fe1e7343236574cu,
    0x3c722a3fa4f41d5au, 0x3fea85ed4373e02du, 0x3c69be06385ec792u, 0x3fe21c1c1b0394cfu, 0x3c5e5b324b23aa31u,
    0x3fea61e9e72586afu, 0x3c858330e2fd453fu, 0x3fe250bb93788bbbu, 0x3c7ea3d02457bcceu, 0x3fea3d7d0352bdcfu,
    0xbc868dbaeca19669u, 0x3fe28511c917a067u, 0xbc801df1d9a16b70u, 0x3fea18a729aee445u, 0x3c395e25736c0358u,
    0x3fe2b91dea88421eu, 0xbc8fa371db216ab0u, 0x3fe9f368ed912f85u, 0xbc81d200c5791606u, 0x3fe2ecdf279a3082u,
    0x3c8d3557e0e7e37eu, 0x3fe9cdc2e3f25e5cu, 0x3c83f99112993f62u, 0x3fe32054b148bc4fu, 0x3c8f6b42095a135bu,
    0x3fe9a7b5a36a6514u, 0x3c8722cfcc9fa7a9u, 0x3fe3537db9be0367u, 0x3c6b327e7af040f0u, 0x3fe98141c42e1310u,
    0x3c8d1ff80488f08du, 0x3fe386597456282bu, 0xbc710fada93b07a8u, 0x3fe95a67e00cb1fdu, 0xbc80befda21f862du,
    0x3fe3b8e715a2840au, 0xbc797653a7d2f07bu, 0x3fe93328926d9e92u, 0xbc8bb77003600cdau, 0x3fe3eb25d36cd53au,
    0xbc5be570e1570fc0u, 0x3fe90b84784ddaf7u, 0xbc70feb10ab93b87u, 0x3fe41d14e4ba6790u, 0x3c84608fd287ecf5u,
    0x3fe8e37c303d9ad1u, 0xbc6463a4b53d4bf8u, 0x3fe44eb381cf386bu, 0xbc83ed6c1e6a5505u, 0x3fe8bb105a5dc900u,
    0x3c8863e03e9474c1u, 0x3fe48000e431159fu, 0xbc8b194a7463ed10u, 0x3fe89241985d871fu, 0x3c8c48d9c413ed84u,
    0x3fe4b0fc46aab761u, 0x3c20da05738cc59au, 0x3fe869108d77a6c6u, 0x3c7338ffe2bfe9ddu, 0x3fe4e1a4e54ed51bu,
    0xbc8a492f89b7c76au, 0x3fe83f7dde701ca0u, 0xbc4152cf609bc6e8u, 0x3fe511f9fd7b351cu, 0xbc85c0e861c48831u,
    0x3fe8158a31916d5du, 0xbc6de8b90b8228deu, 0x3fe541facddbb724u, 0x3c7232c28520d391u, 0x3fe7eb362eaa1488u,
    0x3c5a1d65a4a5959fu, 0x3fe571a6966d59b3u, 0x3c5c843b4d0fb198u, 0x3fe7c0827f09e54fu, 0xbc6c73d6d72aee68u,
    0x3fe5a0fc98813a12u, 0xbc8d82e2b7d4227bu, 0x3fe7956fcd7f6543u, 0xbc8ab276e9d45ae4u, 0x3fe5cffc16bf8f0du,
    0x3c896cb370eb578au, 0x3fe769fec655211fu, 0xbc6827d5cf8c68c5u, 0x3fe5fea4552a9e57u, 0x3c80b6cef7ee20b7u,
    0x3fe73e30174efba1u, 0xbc65d3ae3d94ad5fu, 0x3fe62cf49921ac79u, 0xbc8edd9855b6241au, 0x3fe712046fa77678u,
    0x3c8425b0a5029c81u, 0x3fe65aec2963e755u, 0x3c8126f96b71053cu, 0x3fe6e57c800cf55eu, 0x3c860286dedbd0a6u,
    0x3fe6888a4e134b2fu, 0xbc86b7d37644d5e6u, 0x3fe6b898fa9efb5du, 0x3c715ac786ccf4b2u, 0x3fe6b5ce50b7821au,
    0xbc65d5158f702e0fu, 0x3fe68b5a92eb6253u, 0xbc89a91ad985f89cu, 0x3fe6e2b77c40bde1u, 0xbc70e729857fad53u,
    0x3fe65dc1fdeb8cbau, 0xbc597c1b47337c77u, 0x3fe70f451d0a8c40u, 0x3c697ede3885770du, 0x3fe62fcff20191c7u,
    0x3c6d9143895756efu, 0x3fe73b7680dea578u, 0xbc72248306dc12a2u, 0x3fe6018526f563dfu, 0x3c846ca5e0e432d0u,
    0x3fe7674af6f7b524u, 0x3c7e9d3f94ac84a8u, 0x3fe5d2e255f1f17au, 0x3c80314104c8892bu, 0x3fe792c1d0041d52u,
    0xbc8abf05eeb354ebu, 0x3fe5a3e839824077u, 0x3c8428aa2759be62u, 0x3fe7bdda5e28b3c2u, 0x3c4ad1197ccd0393u,
    0x3fe574978d8e83f2u, 0x3c8f4714af282d23u, 0x3fe7e893f5037959u, 0x3c80eefbaa650c4cu, 0x3fe544f10f592ca5u,
    0xbc8e7ae8e6c7a62fu, 0x3fe812ede9ae4ba4u, 0xbc87830adf402ddau, 0x3fe514f57d7bf3dau, 0x3c747a108073c259u,
};

// Such lanes return x itself, which also keeps the sign of -0.
constexpr std::uint64_t kSinTiny = 0x3e50000000000000u;        // 2^-26: below it sin x is x
// One binade below the sine's bound: between 2^-27 and 2^-26 sincos4 returns x as the sine but
// still computes the cosine.
constexpr std::uint64_t kCosTiny = 0x3e40000000000000u;        // 2^-27: below it cos x is 1
// Below it the quotient |x| 2/pi is at most 10.19, so the reduction in sincos4 subtracts at most
// ten times pi/2.
constexpr std::uint64_t kSinCosHighest = 0x4030000000000000u;  // 16: the sincos lanes cover |x| below it
// Equal to 109.5 / 128, so that an argument below it rounds to row 109 at most, the last row of
// kSinCosTable.
constexpr std::uint64_t kSinDirect = 0x3feb600000000000u;      // 0.8555: the sine form up to here
// This is pi/2 + 0.8555: over the shifted range pi/2 - x runs from 0.715 down to -0.8555, which
// keeps its magnitude within the table's rows.
constexpr std::uint64_t kSinShifted = 0x400368fd00000000u;     // 2.4263: the cosine of pi/2 - x up to here
// The double nearest pi, itself included. From 2.4263 up to it x 2/pi lies between 1.54 and 2 and
// rounds to 2, the one quotient whose sign sin4 handles.
constexpr std::uint64_t kSinHighest = 0x400921fb54442d18u;     // pi: the reduction's quotient is 2 up to here
constexpr std::uint64_t kSinSeries = 0x3fc020c49ba5e354u;      // 0.126: the odd series below it
// One row per 1/128 from 0 to 109/128, four entries each, which makes the 440 of kSinCosTable.
constexpr std::uint64_t kSinRows = 110;
// The odd series' coefficients s1 .. s5.
constexpr std::array<std::uint64_t, 5> kSinSeriesTerms{0xbfc5555555555555u, 0x3f81111111110eceu, 0xbf2a01a019db08b8u,
                                                       0x3ec71de27b9a7ed9u, 0xbe5addffc2fcdf59u};
// The short sine (x^3, x^5) and cosine (x^2, x^4, x^6) terms about a row.
constexpr std::uint64_t kSinRow3 = 0xbfc5555555555515u;
constexpr std::uint64_t kSinRow5 = 0x3f811110e829872fu;
// The cosine terms build 1 - cos z = z^2/2 - z^4/24 + z^6/720, not cos z, so the first one is
// positive and the sums that use c subtract it.
constexpr std::uint64_t kCosRow2 = 0x3fe0000000000000u;
constexpr std::uint64_t kCosRow4 = 0xbfa5555555555535u;
constexpr std::uint64_t kCosRow6 = 0x3f56c16bedd9e239u;
// 1.5 x 2^45: adding it rounds to the nearest 1/128, the row in the low bits.
constexpr std::uint64_t kSinRowShift = 0x42c8000000000000u;
// pi/2 in two parts; the reduction's 2/pi and pi/2 in three parts (the
// third split again).
constexpr std::uint64_t kSinHalfPi0 = 0x3ff921fb54442d18u;
// What pi/2 has beyond the double in kSinHalfPi0. It is too small to change that double and so
// travels separately, as a correction to the argument.
constexpr std::uint64_t kSinHalfPi1 = 0x3c91a62633145c07u;
// As with the parts tan4 uses, the first overshoots pi/2 and the negative ones after it take the
// excess back.
constexpr std::uint64_t kSinReduce1 = 0x3ff921fb58000000u;
constexpr std::uint64_t kSinReduce2 = 0xbe4dde973c000000u;
constexpr std::uint64_t kSinReduce3 = 0xbc8cb3b398000000u;
constexpr std::uint64_t kSinReduce4 = 0xbacd747f23e32ed7u;

// The offset is four times the row, and the column picks the value within it: 0 the sine, 1 its
// tail, 2 the cosine, 3 its tail. Row 3 with column 2 reads entry 14, the cosine of 3/128.
[[gnu::target("avx2")]] inline __m256d row_value(__m128i offset, std::size_t column) noexcept {
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), reinterpret_cast<const double*>(kSinCosTable.data()) + column,
                                  offset, all, 8);
}

// The table's row of |x| (clamped into the table) as an offset into it, and
// |x| less the row's point.
struct SinRow {
  // The row number times four, ready for row_value; after the clamp it is at most 436.
  __m128i offset;
  // Signed, and at most 1/256 in magnitude for an argument inside the table.
  __m256d z;
};

[[gnu::target("avx2")]] inline SinRow sin_row(__m256d ax) noexcept {
  const __m256d shift = splat(kSinRowShift);
  // As in exp2_4 the sum rounds to the nearest 1/128: ax = 0.3 gives row 38 (0.3 x 128 = 38.4) and
  // z = 0.3 - 0.296875 = 0.003125.
  const __m256d u = _mm256_add_pd(ax, shift);
  const __m256d z = _mm256_sub_pd(ax, _mm256_sub_pd(u, shift));
  // The row sits in the low 32 bits of each 64-bit lane; the permutation packs those four words
  // into one 128-bit half, the form the gather takes its offsets in.
  const __m128i low = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_castpd_si256(u), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  // An unsigned minimum, so that any bit pattern ends on row 109 at most and the gathers stay
  // inside the table. z is not adjusted to a clamped row, so such a lane's value means nothing and
  // must not be selected. In sin4 a lane at 2.0 may pass through here as row 256, clamped to 109,
  // while its result comes from cos_near.
  const __m128i row = _mm_min_epu32(low, _mm_set1_epi32(static_cast<int>(kSinRows - 1)));
  return {_mm_slli_epi32(row, 2), z};
}

// The odd series: x + ((P(x^2) x - dx/2) x^2 + dx).
[[gnu::target("avx2,fma")]] inline __m256d sin_series(__m256d x, __m256d dx) noexcept {
  // Horner's scheme in x^2, from s5 down to s1.
  const __m256d xx = _mm256_mul_pd(x, x);
  __m256d p = _mm256_fmadd_pd(xx, splat(kSinSeriesTerms[4]), splat(kSinSeriesTerms[3]));
  p = _mm256_fmadd_pd(xx, p, splat(kSinSeriesTerms[2]));
  p = _mm256_fmadd_pd(xx, p, splat(kSinSeriesTerms[1]));
  p = _mm256_fmadd_pd(xx, p, splat(kSinSeriesTerms[0]));
  // sin(x + dx) is about sin x + dx (1 - x^2/2). The -dx/2 here, multiplied by x^2 in the next
  // step, is the second part of that factor, and the dx added there is the first.
  const __m256d q = _mm256_fmsub_pd(p, x, _mm256_mul_pd(dx, _mm256_set1_pd(0.5)));
  return _mm256_add_pd(_mm256_fmadd_pd(xx, q, dx), x);
}

// From the row of |x| (dx negated for x <= 0), with the sign of x.
[[gnu::target("avx2,fma")]] inline __m256d sin_tabled(__m256d x, __m256d dx) noexcept {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d ax = _mm256_andnot_pd(sign, x);
  // The table is read at |x|, and for negative x sin(x + dx) = -sin(|x| - dx). So the correction
  // changes sign here and the sign of the result is put back at the end.
  const __m256d d = select(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LE_OQ), _mm256_xor_pd(dx, sign), dx);
  const SinRow r = sin_row(ax);
  const __m256d zz = _mm256_mul_pd(r.z, r.z);
  const __m256d s3 = _mm256_fmadd_pd(zz, splat(kSinRow5), splat(kSinRow3));
  // s stands for sin(z + d). d joins the small cubic term before z is added, so that less of it is
  // lost to rounding against the larger z.
  const __m256d s = _mm256_add_pd(r.z, _mm256_fmadd_pd(_mm256_mul_pd(r.z, zz), s3, d));
  const __m256d c2 = _mm256_fmadd_pd(zz, _mm256_fmadd_pd(zz, splat(kCosRow6), splat(kCosRow4)), splat(kCosRow2));
  // c stands for 1 - cos(z + d) to first order in d: z^2/2 grows by z d.
  const __m256d c = _mm256_fmadd_pd(r.z, d, _mm256_mul_pd(zz, c2));
  const __m256d sn = row_value(r.offset, 0);
  const __m256d ssn = row_value(r.offset, 1);
  const __m256d cs = row_value(r.offset, 2);
  const __m256d ccs = row_value(r.offset, 3);
  // sin(p + t) = sin p cos t + cos p sin t, written as the table's sine plus a correction. The
  // tails, which hold what the rounded table values lack, enter first and the largest term, s cs,
  // last, so that the small ones are not lost early.
  const __m256d cor = _mm256_fmadd_pd(s, cs, _mm256_fnmadd_pd(c, sn, _mm256_fmadd_pd(s, ccs, ssn)));
  // The magnitude comes from the sum and the sign from x, which undoes the use of |x| above.
  return _mm256_or_pd(_mm256_andnot_pd(sign, _mm256_add_pd(sn, cor)), _mm256_and_pd(sign, x));
}

// sin(x + dx) for |x| below 0.8555: below 0.126 the odd series x + ((P(x^2)
// x - dx/2) x^2 + dx); above it, from the row of |x| and z = |x| - point
// (dx negated for x <= 0), s = z + (z^3 (s3 + s5 z^2) + dx), c = z dx + z^2
// C(z^2), sin = sn + ((ssn + s ccs - sn c) + cs s) with the sign of x.
// Only the lanes in `wanted` (a lane mask) are used: when they all take one
// form the other is not computed.
[[gnu::target("avx2,fma")]] inline __m256d sin_near(__m256d x, __m256d dx, int wanted) noexcept {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d ax = _mm256_andnot_pd(sign, x);
  const __m256d in_series = _mm256_cmp_pd(ax, splat(kSinSeries), _CMP_LT_OQ);
  // Lanes the caller will drop count for neither form, so they cannot force the second
  // computation. With all four lanes wanted and only one of them below 0.126, both forms are
  // computed and blended.
  const int series_lanes = _mm256_movemask_pd(in_series) & wanted;
  if (series_lanes == 0) return sin_tabled(x, dx);
  if (series_lanes == wanted) return sin_series(x, dx);
  return select(in_series, sin_series(x, dx), sin_tabled(x, dx));
}

// cos(x + dx) for |x| below 0.8555: from the row of |x| and z = (|x| -
// point) + dx (dx negated for x < 0), s = z + z^3 (s3 + s5 z^2), c = z^2
// C(z^2), cos = cs + (((ccs - s ssn) - c cs) - s sn).
[[gnu::target("avx2,fma")]] inline __m256d cos_near(__m256d x, __m256d dx) noexcept {
  const __m256d sign = _mm256_set1_pd(-0.0);
  // The cosine is even, so for negative x cos(x + dx) = cos(|x| - dx): the correction changes
  // sign, but no sign has to be put back on the result.
  const __m256d d = select(_mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ), _mm256_xor_pd(dx, sign), dx);
  const SinRow r = sin_row(_mm256_andnot_pd(sign, x));
  // Unlike in sin_tabled, the correction goes into z at once and every later term uses the rounded
  // sum. Carrying it separately would round differently.
  const __m256d z = _mm256_add_pd(r.z, d);
  const __m256d zz = _mm256_mul_pd(z, z);
  const __m256d s3 = _mm256_fmadd_pd(zz, splat(kSinRow5), splat(kSinRow3));
  const __m256d s = _mm256_fmadd_pd(_mm256_mul_pd(z, zz), s3, z);
  const __m256d c2 = _mm256_fmadd_pd(zz, _mm256_fmadd_pd(zz, splat(kCosRow6), splat(kCosRow4)), splat(kCosRow2));
  const __m256d c = _mm256_mul_pd(zz, c2);
  const __m256d sn = row_value(r.offset, 0);
  const __m256d ssn = row_value(r.offset, 1);
  const __m256d cs = row_value(r.offset, 2);
  const __m256d ccs = row_value(r.offset, 3);
  // cos(p + z) = cos p - (c cos p + s sin p). As in sin_tabled the tails come first, and the
  // table's cosine, the leading term, is added last.
  const __m256d cor = _mm256_fnmadd_pd(s, sn, _mm256_fnmadd_pd(c, cs, _mm256_fnmadd_pd(s, ssn, ccs)));
  return _mm256_add_pd(cs, cor);
}

// The lanes whose non-negative x lies below `bound` (bits).
[[gnu::target("avx2")]] inline __m256d below(__m256d ax, std::uint64_t bound) noexcept {
  // Non-negative doubles order as their bit patterns do, so an integer compare serves. The
  // patterns of infinity and NaN exceed those of all finite bounds, so neither is ever below one.
  // The sign bit must have been cleared first: a set one would read as a negative integer and pass
  // every bound.
  return _mm256_castsi256_pd(
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<long long>(bound)), _mm256_castpd_si256(ax)));
}

// Four arguments in [0, pi] (-0 too). Below 2^-26: x. Below 0.8555: the
// sine form at x. Below 2.4263: the cosine form at pi/2 - x (pi/2 in two
// parts). Up to pi: x = 2 (pi/2) + a + da, the quotient by the library's
// rounding of x 2/pi and a, da by its fused three-part reduction, and the
// sine form at a + da negated. The forms are taken only when some lane
// needs them.
[[gnu::target("avx2,fma")]] __m256d sin4(__m256d x) noexcept {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d ax = _mm256_andnot_pd(sign, x);
  const __m256d tiny = below(ax, kSinTiny);
  const __m256d direct = below(ax, kSinDirect);
  // This mask includes the direct lanes, as whatever lies below 0.8555 also lies below 2.4263.
  // shifted_lanes takes them out again to decide whether cos_near has to run at all.
  const __m256d shifted = below(ax, kSinShifted);
  const __m256d reduced = _mm256_xor_pd(shifted, _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
  const int direct_lanes = _mm256_movemask_pd(direct);
  const int shifted_lanes = _mm256_movemask_pd(shifted) & ~direct_lanes;
  const int reduced_lanes = _mm256_movemask_pd(reduced);

  __m256d y = x;
  if (shifted_lanes != 0) {
    // sin x = cos(pi/2 - x): for x = 2 the cosine form is taken at -0.4292, with the second part
    // of pi/2 as its correction.
    const __m256d v = cos_near(_mm256_sub_pd(splat(kSinHalfPi0), ax), splat(kSinHalfPi1));
    // Direct lanes receive a value here too, as the mask includes them. The next block runs
    // whenever there is such a lane and replaces it, so the two blocks must keep this order.
    y = select(shifted, _mm256_or_pd(_mm256_andnot_pd(sign, v), _mm256_and_pd(sign, x)), y);
  }
  if ((direct_lanes | reduced_lanes) != 0) {
    __m256d a = x;
    __m256d da = _mm256_setzero_pd();
    if (reduced_lanes != 0) {
      const __m256d to_int = splat(kToInt);
      // x = 3 gives 1.91, which rounds to 2, and the remainder is 3 - 3.141593 = -0.141593.
      const __m256d xn = _mm256_sub_pd(_mm256_fmadd_pd(x, splat(kTwoOverPi), to_int), to_int);
      const __m256d r = _mm256_fnmadd_pd(xn, splat(kSinReduce2), _mm256_fnmadd_pd(xn, splat(kSinReduce1), x));
      const __m256d t2 = _mm256_fnmadd_pd(xn, splat(kSinReduce3), r);
      // db holds what rounding took from t2, and lo adds to it what rounding took from hi, so that
      // hi + lo describes the remainder more finely than one double can. This matters most close
      // to pi, where the remainder is tiny and the sine has no other source of digits.
      const __m256d db = _mm256_fnmadd_pd(splat(kSinReduce3), xn, _mm256_sub_pd(r, t2));
      const __m256d hi = _mm256_fnmadd_pd(xn, splat(kSinReduce4), t2);
      const __m256d lo = _mm256_add_pd(db, _mm256_fnmadd_pd(xn, splat(kSinReduce4), _mm256_sub_pd(t2, hi)));
      // Direct lanes keep x and a zero correction, so a single call of sin_near serves both kinds.
      a = select(reduced, hi, x);
      da = select(reduced, lo, da);
    }
    const __m256d v = sin_near(a, da, direct_lanes | reduced_lanes);
    // sin(pi + a) = -sin a: for x = 3 the form gives sin(-0.141593) = -0.14112 and the lane
    // becomes 0.14112. Lanes that are neither direct nor reduced keep the cosine form's value from
    // the block above.
    y = select(direct, v, select(reduced, _mm256_xor_pd(v, sign), y));
  }
  return select(tiny, x, y);
}

// Four arguments with |x| below 16 (and -0): sin x and cos x as the
// library's sincos gives them. On |x| the sine takes x below 2^-26 and the
// cosine 1 below 2^-27. Below 0.8555 they are the sine and cosine forms at
// |x|. Below 2.4263, with y = pi/2 - |x|, a = y + the second part of pi/2
// and da its rounding (y - a) + that part: the sine the cosine form at
// a + da, the cosine the sine form there (the library's sin takes the
// cosine form at y and that part instead, which a few arguments round
// differently). Past it
// the reduction by pi/2 gives the quadrant n and a + da, both forms are
// taken there, and n odd swaps them, n & 2 negates the sine and (n + 1) & 2
// the cosine. The sine takes the sign of x (each step of the library's is
// odd in x), the cosine not (even).
[[gnu::target("avx2,fma")]] void sincos4(__m256d x, __m256d& sine, __m256d& cosine) noexcept {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d ax = _mm256_andnot_pd(sign, x);
  const __m256d direct = below(ax, kSinDirect);
  // Unlike in sin4 the direct lanes are left out of this mask, because it also makes the sine and
  // cosine change places further down, which a direct lane must not do.
  const __m256d shifted = _mm256_andnot_pd(direct, below(ax, kSinShifted));
  const __m256d reduced = _mm256_xor_pd(below(ax, kSinShifted), _mm256_castsi256_pd(_mm256_set1_epi64x(-1)));
  const int reduced_lanes = _mm256_movemask_pd(reduced);

  // The sine form's argument, the cosine form's, and the quadrant.
  const __m256d y = _mm256_sub_pd(splat(kSinHalfPi0), ax);
  // Folding the second part of pi/2 into y rounds; day keeps what that sum dropped, so ay + day
  // still carries both parts of pi/2 - |x|.
  const __m256d ay = _mm256_add_pd(y, splat(kSinHalfPi1));
  const __m256d day = _mm256_add_pd(_mm256_sub_pd(y, ay), splat(kSinHalfPi1));
  // Direct lanes use |x| with no correction, shifted lanes ay with day. Both forms are taken at
  // the same argument, whatever the lane, because each lane needs a sine and a cosine.
  __m256d as = select(shifted, ay, ax);
  __m256d das = select(shifted, day, _mm256_setzero_pd());
  __m256d ac = as;
  __m256d dac = das;
  // Stays zero for lanes below 2.4263, so no quadrant sign reaches them.
  __m256i n = _mm256_setzero_si256();
  if (reduced_lanes != 0) {
    const __m256d to_int = splat(kToInt);
    // t is kept beside xn because its low bits are needed for the quadrant.
    const __m256d t = _mm256_fmadd_pd(ax, splat(kTwoOverPi), to_int);
    const __m256d xn = _mm256_sub_pd(t, to_int);
    // The same steps and error terms as in sin4, but on |x| and with a quotient of 2 up to 10.
    const __m256d r = _mm256_fnmadd_pd(xn, splat(kSinReduce2), _mm256_fnmadd_pd(xn, splat(kSinReduce1), ax));
    const __m256d t2 = _mm256_fnmadd_pd(xn, splat(kSinReduce3), r);
    const __m256d db = _mm256_fnmadd_pd(splat(kSinReduce3), xn, _mm256_sub_pd(r, t2));
    const __m256d hi = _mm256_fnmadd_pd(xn, splat(kSinReduce4), t2);
    const __m256d lo = _mm256_add_pd(db, _mm256_fnmadd_pd(xn, splat(kSinReduce4), _mm256_sub_pd(t2, hi)));
    as = select(reduced, hi, as);
    das = select(reduced, lo, das);
    ac = select(reduced, hi, ac);
    dac = select(reduced, lo, dac);
    // The low two bits of t are the quotient modulo 4. The AND with the reduced mask clears the
    // other lanes first, since their t must not count as a quadrant.
    n = _mm256_and_si256(_mm256_castpd_si256(_mm256_and_pd(reduced, t)), _mm256_set1_epi64x(3));
  }
  // All lanes are wanted here, as each one uses the sine form for one of its two results.
  const __m256d s = sin_near(as, das, 0xf);
  const __m256d c = cos_near(ac, dac);
  // Odd quadrants (and the shifted lanes) swap the forms.
  const __m256d odd = _mm256_or_pd(shifted, _mm256_castsi256_pd(_mm256_cmpeq_epi64(
                                                _mm256_and_si256(n, _mm256_set1_epi64x(1)), _mm256_set1_epi64x(1))));
  const __m256i two = _mm256_set1_epi64x(2);
  // |x| = 5 shows the signs at work: the quotient is 3 and a = 5 - 4.712389 = 0.287611. n is odd,
  // so the forms change places; n & 2 is set, so the sine is -cos a = -0.95892; (n + 1) & 2 is
  // clear, so the cosine is sin a = 0.28366.
  const __m256d sine_negated =
      _mm256_and_pd(sign, _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(n, two), two)));
  // Adding 1 makes the test true for n = 1 and n = 2, the two quadrants where the cosine turns
  // negative.
  const __m256d cosine_negated = _mm256_and_pd(
      sign,
      _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_add_epi64(n, _mm256_set1_epi64x(1)), two), two)));
  // The signs combine by XOR, so a negative x in a negated quadrant gives a positive sine: for x =
  // -5 it is 0.95892.
  const __m256d sn = _mm256_xor_pd(_mm256_xor_pd(select(odd, c, s), sine_negated), _mm256_and_pd(sign, x));
  const __m256d cs = _mm256_xor_pd(select(odd, s, c), cosine_negated);
  // Applied last, over whatever the forms gave. The sine takes x and not ax, so a tiny negative
  // argument and -0 keep their sign.
  sine = select(below(ax, kSinTiny), x, sn);
  cosine = select(below(ax, kCosTiny), _mm256_set1_pd(1.0), cs);
}

// The lanes' outputs, and a mask of the lanes they do not cover.
struct Lanes4 {
  __m256d y;
  // Bit i is set when lane i lies outside the kernel's range; the value of y in that lane must
  // then be replaced, not used.
  int uncovered;
};

// The kernel runs on all four lanes whatever they hold, and the mask says afterwards which results
// count. Both comparisons are ordered, so NaN fails them; negative arguments and those at or below
// 1.259e-8 are left to the library as well.
[[gnu::target("avx2,fma")]] inline Lanes4 tan_group(const double* x) noexcept {
  const __m256d v = _mm256_loadu_pd(x);
  const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(v, splat(kTanLowest), _CMP_GT_OQ),
                                       _mm256_cmp_pd(v, _mm256_set1_pd(kTanHighest), _CMP_LE_OQ));
  // inside marks the covered lanes, and the XOR with 0xf turns it into the mask of the others.
  return {tan4(v), _mm256_movemask_pd(inside) ^ 0xf};
}

[[gnu::target("avx2,fma")]] inline Lanes4 sin_group(const double* x) noexcept {
  const __m256d v = _mm256_loadu_pd(x);
  // -0 compares equal to 0 and is therefore covered; sin4 returns it unchanged. Other negative
  // arguments go to the library, although sin4 would accept their bits.
  const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(v, _mm256_setzero_pd(), _CMP_GE_OQ),
                                       _mm256_cmp_pd(v, splat(kSinHighest), _CMP_LE_OQ));
  return {sin4(v), _mm256_movemask_pd(inside) ^ 0xf};
}

[[gnu::target("avx2")]] inline Lanes4 exp2_group(const double* x) noexcept {
  const __m256d v = _mm256_loadu_pd(x);
  const __m256i top = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(v), 52), _mm256_set1_epi64x(0x7ff));
  // A single integer test on the exponent field catches |x| >= 512, the infinities and NaN. AVX2
  // has only a greater-than compare for 64-bit integers, hence the bound less one. The mask marks
  // the uncovered lanes directly and needs no inversion.
  const __m256i over = _mm256_cmpgt_epi64(top, _mm256_set1_epi64x(kExp2Top - 1));
  return {exp2_4(v), _mm256_movemask_pd(_mm256_castsi256_pd(over))};
}

// Four arguments at a time through `group`, a short tail padded with `pad`
// (covered), every uncovered argument through `scalar`.
template <class Group, class Scalar>
[[gnu::target("avx2"), gnu::always_inline]] inline void run(std::span<const double> x, std::span<double> y, Group group,
                                                            Scalar scalar, double pad) noexcept {
  // Checked once, as everything below indexes y by the length of x.
  QZ_CHECK(x.size() == y.size(), "library lanes spans of one length");
  const std::size_t n = x.size();
  std::size_t first = 0;
  for (; first + 4 <= n; first += 4) {
    const Lanes4 lanes = group(x.data() + first);
    _mm256_storeu_pd(y.data() + first, lanes.y);
    // The scalar calls read x again after the block's results have been stored, so this pass
    // relies on y not overlapping x.
    if (lanes.uncovered != 0) [[unlikely]] {
      for (std::size_t i = 0; i < 4; ++i) {
        if ((lanes.uncovered >> i) & 1) y[first + i] = scalar(x[first + i]);
      }
    }
  }
  if (first == n) return;
  alignas(32) std::array<double, 4> in;
  alignas(32) std::array<double, 4> out;
  // For n = 10 the loop handles arguments 0 to 7 and two remain. They are copied into a full
  // buffer so that the load does not run past the end of x; lanes 2 and 3 hold the pad, and their
  // results are never copied out.
  in.fill(pad);
  std::copy(x.begin() + static_cast<std::ptrdiff_t>(first), x.end(), in.begin());
  const Lanes4 lanes = group(in.data());
  _mm256_store_pd(out.data(), lanes.y);
  for (std::size_t i = 0; first + i < n; ++i) y[first + i] = (lanes.uncovered >> i) & 1 ? scalar(in[i]) : out[i];
}

// run is always inlined, so its loop is compiled here under this function's target, which includes
// the FMA that tan_group and tan4 need. The pad of 1 lies in tan4's range.
[[gnu::target("avx2,fma")]] void tan_run_fma(std::span<const double> x, std::span<double> y) noexcept {
  run(
      x, y, tan_group, [](double v) { return std::tan(v); }, 1.0);
}

// Requires AVX2 alone, since exp2_4 uses no fused operation.
[[gnu::target("avx2")]] void exp2_run_avx2(std::span<const double> x, std::span<double> y) noexcept {
  run(
      x, y, exp2_group, [](double v) { return std::exp2(v); }, 0.5);
}

// The pad of 1 lies within [0, pi], so it never marks a lane as uncovered.
[[gnu::target("avx2,fma")]] void sin_run_fma(std::span<const double> x, std::span<double> y) noexcept {
  run(
      x, y, sin_group, [](double v) { return std::sin(v); }, 1.0);
}

// The lanes of |x| 16 or more (or NaN), as a mask.
[[gnu::target("avx2")]] inline int sincos_uncovered(__m256d x) noexcept {
  // below is true for covered lanes, so the XOR inverts it. A NaN has a larger bit pattern than
  // the bound and comes out as uncovered.
  return _mm256_movemask_pd(below(_mm256_andnot_pd(_mm256_set1_pd(-0.0), x), kSinCosHighest)) ^ 0xf;
}

// Four arguments at a time, a short tail padded with 1 (covered); every
// argument of |x| 16 or more (NaN too) through the library's sincos.
[[gnu::target("avx2,fma")]] void sincos_run_fma(std::span<const double> x, std::span<double> sine,
                                                std::span<double> cosine) noexcept {
  QZ_CHECK(x.size() == sine.size() && x.size() == cosine.size(), "library lanes spans of one length");
  const std::size_t n = x.size();
  std::size_t first = 0;
  for (; first + 4 <= n; first += 4) {
    const __m256d v = _mm256_loadu_pd(x.data() + first);
    __m256d s;
    __m256d c;
    sincos4(v, s, c);
    _mm256_storeu_pd(sine.data() + first, s);
    _mm256_storeu_pd(cosine.data() + first, c);
    if (const int outside = sincos_uncovered(v); outside != 0) [[unlikely]] {
      for (std::size_t i = 0; i < 4; ++i) {
        // The library call rewrites both outputs of the lane, so sine and cosine always come from
        // the same source. As in run, x is read after the stores and must not overlap the outputs.
        if ((outside >> i) & 1) ::sincos(x[first + i], &sine[first + i], &cosine[first + i]);
      }
    }
  }
  if (first == n) return;
  alignas(32) std::array<double, 4> in;
  alignas(32) std::array<double, 4> s_out;
  alignas(32) std::array<double, 4> c_out;
  // The pad keeps the unused lanes at a covered value; the copy loop stops at n and drops them.
  in.fill(1.0);
  std::copy(x.begin() + static_cast<std::ptrdiff_t>(first), x.end(), in.begin());
  const __m256d v = _mm256_load_pd(in.data());
  __m256d s;
  __m256d c;
  sincos4(v, s, c);
  _mm256_store_pd(s_out.data(), s);
  _mm256_store_pd(c_out.data(), c);
  const int outside = sincos_uncovered(v);
  for (std::size_t i = 0; first + i < n; ++i) {
    // The replacement is made in the buffers, so that covered and uncovered lanes are then copied
    // out in the same way.
    if ((outside >> i) & 1) ::sincos(in[i], &s_out[i], &c_out[i]);
    sine[first + i] = s_out[i];
    cosine[first + i] = c_out[i];
  }
}

// These flags keep the vector code off a CPU that lacks its instructions. They are set once,
// during static initialisation; a call made from another static initialiser that runs earlier
// would see false and take the plain library loop.
const bool kTanLanes = cpu::features().avx2 && cpu::features().fma;
// No FMA is asked for, which matches the target of exp2_run_avx2.
const bool kExp2Lanes = cpu::features().avx2;
const bool kSinLanes = cpu::features().avx2 && cpu::features().fma;
const bool kSinCosLanes = cpu::features().avx2 && cpu::features().fma;

}  // namespace

// Calls tan4 on exactly four doubles, with no check of the CPU and no fallback. The caller must
// have AVX2 and FMA and keep each argument in (1.259e-8, 1.5]; other lanes yield values that
// tan_group would have marked as uncovered. The pointers need no alignment, and the load finishes
// before the store, so x and y may be the same.
[[gnu::target("avx2,fma")]] void tan_lanes_fma(const double* x, double* y) noexcept {
  _mm256_storeu_pd(y, tan4(_mm256_loadu_pd(x)));
}

// As tan_lanes_fma, but for arguments in [0, pi], -0 included.
[[gnu::target("avx2,fma")]] void sin_lanes_fma(const double* x, double* y) noexcept {
  _mm256_storeu_pd(y, sin4(_mm256_loadu_pd(x)));
}

// Each |x| must be below 16, since nothing here falls back to the library. All four arguments are
// loaded before either output is stored.
[[gnu::target("avx2,fma")]] void sincos_lanes_fma(const double* x, double* sine, double* cosine) noexcept {
  __m256d s;
  __m256d c;
  sincos4(_mm256_loadu_pd(x), s, c);
  _mm256_storeu_pd(sine, s);
  _mm256_storeu_pd(cosine, c);
}

// Each |x| must be below 512: beyond that the exponent arithmetic in exp2_4 can overflow its
// field, and infinities and NaN are not treated apart. Needs AVX2 but not FMA.
[[gnu::target("avx2")]] void exp2_lanes_avx2(const double* x, double* y) noexcept {
  _mm256_storeu_pd(y, exp2_4(_mm256_loadu_pd(x)));
}

// Accepts any argument: what tan4 does not cover reaches std::tan, whichever loop runs.
void library_tan_run(std::span<const double> x, std::span<double> y) noexcept {
  if (kTanLanes) {
    tan_run_fma(x, y);
    return;
  }
  // The vector path makes this check inside run; here it protects the transform, which writes as
  // many results as x has elements.
  QZ_CHECK(x.size() == y.size(), "library lanes spans of one length");
  std::transform(x.begin(), x.end(), y.begin(), [](double v) { return std::tan(v); });
}

// Accepts any argument; overflow, underflow, infinities and NaN are all left to std::exp2.
void library_exp2_run(std::span<const double> x, std::span<double> y) noexcept {
  if (kExp2Lanes) {
    exp2_run_avx2(x, y);
    return;
  }
  QZ_CHECK(x.size() == y.size(), "library lanes spans of one length");
  std::transform(x.begin(), x.end(), y.begin(), [](double v) { return std::exp2(v); });
}

// Arguments outside [0, pi], negative ones included, cost a scalar call each, so the vector loop
// only pays off for spans that lie mostly inside.
void library_sin_run(std::span<const double> x, std::span<double> y) noexcept {
  if (kSinLanes) {
    sin_run_fma(x, y);
    return;
  }
  QZ_CHECK(x.size() == y.size(), "library lanes spans of one length");
  std::transform(x.begin(), x.end(), y.begin(), [](double v) { return std::sin(v); });
}

// Both outputs must be as long as x. Where arguments need the sine alone, library_sin_run is not a
// drop-in for this: the two take different steps between 0.8555 and 2.4263 and may differ in the
// last bit.
void library_sincos_run(std::span<const double> x, std::span<double> sine, std::span<double> cosine) noexcept {
  if (kSinCosLanes) {
    sincos_run_fma(x, sine, cosine);
    return;
  }
  QZ_CHECK(x.size() == sine.size() && x.size() == cosine.size(), "library lanes spans of one length");
  // The same function that serves the uncovered lanes of sincos_run_fma, called here for every
  // element.
  for (std::size_t i = 0; i < x.size(); ++i) ::sincos(x[i], &sine[i], &cosine[i]);
}

}  // namespace qz::filter::elementary
