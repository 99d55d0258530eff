// An XMP packet whose description holds a text in one CDATA section, as the
// benchmarks of saves and of the position judge put a long run into XMP.
#pragma once

#include <QByteArray>

namespace benchxmp {

inline QByteArray packetAround(const QByteArray& text) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta "
           "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description>"
           "<rdf:Alt><rdf:li xml:lang=\"x-default\"><![CDATA[" +
           text +
           "]]></rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF>"
           "</x:xmpmeta><?xpacket end=\"w\"?>";
}

}  // namespace benchxmp
