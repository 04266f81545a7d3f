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
constexpr std::uint64_t kTanSmall = 0x3faf212d00000000u;   // 0.0608: the polynomial up to here
constexpr std::uint64_t kTanTable = 0x3fe92f1a00000000u;   // 0.787: the table itself up to here
constexpr double kTanHighest = 1.5;                        // the reduction's quotient is 1, its remainder past 0.0608
// The odd polynomial's coefficients d3 .. d11.
constexpr std::array<std::uint64_t, 5> kTanOdd{0x3fd5555555555555u, 0x3fc11111111107c6u, 0x3faba1ba1cdb8745u,
                                               0x3f9664ed49cfc666u, 0x3f82385a3cf2e4eau};
// The table's correction z + z^3 (e0 + e1 z^2).
constexpr std::uint64_t kTanE0 = 0x3fd5555555554dbdu;
constexpr std::uint64_t kTanE1 = 0x3fc11112e0a6b45fu;
// The row of an argument: trunc(256 w - 15.5).
constexpr double kTanRowScale = 256.0;
constexpr double kTanRowOffset = -15.5;
// 2 / pi, the rounding constant 1.5 x 2^52 and pi / 2 in three parts.
constexpr std::uint64_t kTwoOverPi = 0x3fe45f306dc9c883u;
constexpr std::uint64_t kToInt = 0x4338000000000000u;
constexpr std::uint64_t kHalfPi1 = 0x3ff921fb58000000u;
constexpr std::uint64_t kHalfPi2 = 0xbe4dde973c000000u;
constexpr std::uint64_t kHalfPi3 = 0xbc8cb3b399d747f2u;

[[gnu::target("avx2")]] inline __m256d splat(std::uint64_t bits) noexcept {
  return _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(bits)));
}

[[gnu::target("avx2")]] inline __m256d select(__m256d mask, __m256d yes, __m256d no) noexcept {
  return _mm256_blendv_pd(no, yes, mask);
}

[[gnu::target("avx2")]] inline __m256d gather(const std::array<std::uint64_t, 186>& table, __m128i row) noexcept {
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
  __m256d t2 = _mm256_fmadd_pd(x2, splat(kTanOdd[4]), splat(kTanOdd[3]));
  t2 = _mm256_fmadd_pd(x2, t2, splat(kTanOdd[2]));
  t2 = _mm256_fmadd_pd(x2, t2, splat(kTanOdd[1]));
  t2 = _mm256_fmadd_pd(x2, t2, splat(kTanOdd[0]));
  const __m256d small = _mm256_fmadd_pd(_mm256_mul_pd(x, x2), t2, x);
  const __m256d polynomial = _mm256_cmp_pd(x, splat(kTanSmall), _CMP_LE_OQ);
  // Every lane in the polynomial's range (low cutoffs at high rates): the
  // table's forms are not needed.
  if (_mm256_movemask_pd(polynomial) == 0xf) return small;

  // The reduction by pi/2 with the quotient the library finds.
  const __m256d to_int = splat(kToInt);
  const __m256d t = _mm256_fmadd_pd(x, splat(kTwoOverPi), to_int);
  const __m256d xn = _mm256_sub_pd(t, to_int);
  __m256d t1 = _mm256_fnmadd_pd(xn, splat(kHalfPi1), x);
  t1 = _mm256_fnmadd_pd(xn, splat(kHalfPi2), t1);
  const __m256d a = _mm256_fnmadd_pd(xn, splat(kHalfPi3), t1);
  const __m256d da = _mm256_fnmadd_pd(xn, splat(kHalfPi3), _mm256_sub_pd(t1, a));
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d ya = _mm256_xor_pd(a, sign);
  const __m256d yya = _mm256_xor_pd(da, sign);

  // The table, at w itself or at the remainder.
  const __m256d reduced = _mm256_cmp_pd(x, splat(kTanTable), _CMP_GT_OQ);
  const __m256d w = select(reduced, ya, x);
  const __m128i row = _mm_min_epi32(_mm_max_epi32(_mm256_cvttpd_epi32(_mm256_fmadd_pd(w, _mm256_set1_pd(kTanRowScale),
                                                                                      _mm256_set1_pd(kTanRowOffset))),
                                                  _mm_setzero_si128()),
                                    _mm_set1_epi32(static_cast<int>(kTanPoints.size() - 1)));
  const __m256d point = gather(kTanPoints, row);
  const __m256d tangent = gather(kTanValues, row);
  const __m256d cotangent = gather(kCotValues, row);
  const __m256d z0 = _mm256_sub_pd(w, point);
  const __m256d z = select(reduced, _mm256_add_pd(z0, yya), z0);
  const __m256d z2 = _mm256_mul_pd(z, z);
  const __m256d pz = _mm256_fmadd_pd(_mm256_mul_pd(z, z2), _mm256_fmadd_pd(z2, splat(kTanE1), splat(kTanE0)), z);
  const __m256d numerator = _mm256_mul_pd(_mm256_add_pd(tangent, cotangent), pz);
  const __m256d denominator = select(reduced, _mm256_add_pd(pz, tangent), _mm256_sub_pd(cotangent, pz));
  const __m256d q = _mm256_div_pd(numerator, denominator);
  const __m256d tabled = select(reduced, _mm256_sub_pd(cotangent, q), _mm256_add_pd(q, tangent));

  return select(polynomial, small, tabled);
}

// ---- exp2 ------------------------------------------------------------------

constexpr std::uint64_t kExp2Tiny = 0x3c9u;                // (bits >> 52) & 0x7ff below it: |x| < 2^-54, 1 + x
constexpr std::uint64_t kExp2Top = 0x408u;                 // from it on: |x| >= 512, infinities, NaN
constexpr std::uint64_t kExp2Shift = 0x42c8000000000000u;  // 1.5 x 2^52 / 128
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
  const __m256d r = _mm256_sub_pd(x, kd);
  const __m256i index = _mm256_slli_epi64(_mm256_and_si256(ki, _mm256_set1_epi64x(127)), 1);
  const auto* table = reinterpret_cast<const long long*>(kExp2Table.data());
  const __m256d tail = _mm256_castsi256_pd(_mm256_i64gather_epi64(table, index, 8));
  const __m256i bits = _mm256_i64gather_epi64(table + 1, index, 8);
  const __m256d scale = _mm256_castsi256_pd(_mm256_add_epi64(bits, _mm256_slli_epi64(ki, 45)));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d low = _mm256_add_pd(tail, _mm256_mul_pd(r, splat(kExp2Poly[0])));
  const __m256d middle = _mm256_mul_pd(_mm256_add_pd(splat(kExp2Poly[1]), _mm256_mul_pd(r, splat(kExp2Poly[2]))), r2);
  const __m256d high =
      _mm256_mul_pd(_mm256_add_pd(splat(kExp2Poly[3]), _mm256_mul_pd(r, splat(kExp2Poly[4]))), _mm256_mul_pd(r2, r2));
  const __m256d tmp = _mm256_add_pd(_mm256_add_pd(middle, low), high);
  const __m256d y = _mm256_add_pd(scale, _mm256_mul_pd(scale, tmp));
  const __m256i top = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52), _mm256_set1_epi64x(0x7ff));
  const __m256d tiny = _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(kExp2Tiny), top));
  return _mm256_blendv_pd(y, _mm256_add_pd(x, _mm256_set1_pd(1.0)), tiny);
}

// The lanes' outputs, and a mask of the lanes they do not cover.
struct Lanes4 {
  __m256d y;
  int uncovered;
};

[[gnu::target("avx2,fma")]] inline Lanes4 tan_group(const double* x) noexcept {
  const __m256d v = _mm256_loadu_pd(x);
  const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(v, splat(kTanLowest), _CMP_GT_OQ),
                                       _mm256_cmp_pd(v, _mm256_set1_pd(kTanHighest), _CMP_LE_OQ));
  return {tan4(v), _mm256_movemask_pd(inside) ^ 0xf};
}

[[gnu::target("avx2")]] inline Lanes4 exp2_group(const double* x) noexcept {
  const __m256d v = _mm256_loadu_pd(x);
  const __m256i top = _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(v), 52), _mm256_set1_epi64x(0x7ff));
  const __m256i over = _mm256_cmpgt_epi64(top, _mm256_set1_epi64x(kExp2Top - 1));
  return {exp2_4(v), _mm256_movemask_pd(_mm256_castsi256_pd(over))};
}

// Four arguments at a time through `group`, a short tail padded with `pad`
// (covered), every uncovered argument through `scalar`.
template <class Group, class Scalar>
[[gnu::target("avx2"), gnu::always_inline]] inline void run(std::span<const double> x, std::span<double> y, Group group,
                                                            Scalar scalar, double pad) noexcept {
  QZ_CHECK(x.size() == y.size(), "library lanes spans of one length");
  const std::size_t n = x.size();
  std::size_t first = 0;
  for (; first + 4 <= n; first += 4) {
    const Lanes4 lanes = group(x.data() + first);
    _mm256_storeu_pd(y.data() + first, lanes.y);
    if (lanes.uncovered != 0) [[unlikely]] {
      for (std::size_t i = 0; i < 4; ++i) {
        if ((lanes.uncovered >> i) & 1) y[first + i] = scalar(x[first + i]);
      }
    }
  }
  if (first == n) return;
  alignas(32) std::array<double, 4> in;
  alignas(32) std::array<double, 4> out;
  in.fill(pad);
  std::copy(x.begin() + static_cast<std::ptrdiff_t>(first), x.end(), in.begin());
  const Lanes4 lanes = group(in.data());
  _mm256_store_pd(out.data(), lanes.y);
  for (std::size_t i = 0; first + i < n; ++i) y[first + i] = (lanes.uncovered >> i) & 1 ? scalar(in[i]) : out[i];
}

[[gnu::target("avx2,fma")]] void tan_run_fma(std::span<const double> x, std::span<double> y) noexcept {
  run(
      x, y, tan_group, [](double v) { return std::tan(v); }, 1.0);
}

[[gnu::target("avx2")]] void exp2_run_avx2(std::span<const double> x, std::span<double> y) noexcept {
  run(
      x, y, exp2_group, [](double v) { return std::exp2(v); }, 0.5);
}

const bool kTanLanes = cpu::features().avx2 && cpu::features().fma;
const bool kExp2Lanes = cpu::features().avx2;

}  // namespace

[[gnu::target("avx2,fma")]] void tan_lanes_fma(const double* x, double* y) noexcept {
  _mm256_storeu_pd(y, tan4(_mm256_loadu_pd(x)));
}

[[gnu::target("avx2")]] void exp2_lanes_avx2(const double* x, double* y) noexcept {
  _mm256_storeu_pd(y, exp2_4(_mm256_loadu_pd(x)));
}

void library_tan_run(std::span<const double> x, std::span<double> y) noexcept {
  if (kTanLanes) {
    tan_run_fma(x, y);
    return;
  }
  QZ_CHECK(x.size() == y.size(), "library lanes spans of one length");
  std::transform(x.begin(), x.end(), y.begin(), [](double v) { return std::tan(v); });
}

void library_exp2_run(std::span<const double> x, std::span<double> y) noexcept {
  if (kExp2Lanes) {
    exp2_run_avx2(x, y);
    return;
  }
  QZ_CHECK(x.size() == y.size(), "library lanes spans of one length");
  std::transform(x.begin(), x.end(), y.begin(), [](double v) { return std::exp2(v); });
}

}  // namespace qz::filter::elementary
